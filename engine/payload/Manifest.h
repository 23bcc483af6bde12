#pragma once

#include "engine/common/Fallible.h"
#include "engine/payload/Refusal.h"
#include "engine/payload/ZipStructure.h"

#include <juce_core/juce_core.h>

#include <map>

// The payload's manifest.json: the files it lists with their digests, checked against the archive's
// entries and the payload's layout, and read from an archive without extracting it.
namespace nativeInstaller
{
    // One file named by the payload's manifest: its entry name in the archive and the SHA-256 of its bytes.
    struct ManifestFile
    {
        juce::String path;
        juce::String sha256;
    };

    using ManifestFiles = juce::Array<ManifestFile>;

    // The manifest's file list, each element checked against the archive's entries and the payload's
    // layout, in the manifest's order; no file is read.
    Fallible<ManifestFiles, Refusal> listedManifestFiles (const juce::var& manifest, const EntryNames& entryNames);

    // What an archive's manifest lists, and the size each entry declares.
    struct PayloadListing
    {
        ManifestFiles files;
        std::map<juce::String, juce::int64> sizes;
    };

    // Checks an archive by every rule that an installation applies before it extracts, then reads its
    // manifest into memory and checks it: no file is extracted and no digest of the archive's files is
    // computed. Yields the manifest's files with the entries' declared sizes, or the rule that refused it.
    Fallible<PayloadListing, Refusal> readPayloadListing (ArchiveBytes archive);
}
