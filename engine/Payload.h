#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// One file named by the payload's manifest: its entry name in the archive and the SHA-256 of its bytes.
struct ManifestFile
{
    juce::String path;
    juce::String sha256;
};

using ManifestFiles = juce::Array<ManifestFile>;

// Extracts the embedded payload archive into an empty folder that the caller made, and checks the
// archive and its manifest on the way. Returns the manifest's file list, or nothing when any check
// fails. Whatever was extracted stays in the folder for the caller to remove.
std::optional<ManifestFiles> unpackPayload (const juce::File& folder);

// The same, for any archive bytes; they are read in place, never copied.
std::optional<ManifestFiles> unpackArchive (const void* archiveData, size_t archiveSize, const juce::File& folder);
