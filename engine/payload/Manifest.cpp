/*
 * Reads the manifest out of an archive held in memory and accepts its file list only if it agrees
 * with the archive's entries. The entry names are obtained first, then the manifest is inflated,
 * parsed and checked as a whole, and last each element is checked. The first rule broken ends the
 * work with its refusal, so a caller gets the full list or none.
 */
#include "engine/payload/Manifest.h"

#include "engine/payload/PayloadLayout.h"
#include "engine/payload/SafePath.h"

#include <memory>

namespace nativeInstaller
{
    namespace
    {
        FallibleStep<Refusal> checkManifest (const juce::var& manifest, const EntryNames& entryNames)
        {
            if (manifest["platform"].toString() != payloadLayout::platform)
                return Refusal::wrongPlatform;

            if (manifest["version"].toString() != payloadLayout::version)
                return Refusal::wrongVersion;

            auto* files = manifest["files"].getArray();

            if (files == nullptr)
                return Refusal::filesNotAnArray;

            // One entry is left over for the manifest: 5 entries need 4 listed files. As each path
            // must also be an entry and not repeat, exactly one entry stays unlisted.
            if ((size_t) files->size() + 1 != entryNames.size())
                return Refusal::wrongFileCount;

            return Done{};
        }

        FallibleStep<Refusal> checkManifestFile (const ManifestFile& file, const EntryNames& entryNames, const EntryNames& earlierPaths)
        {
            if (! safePath (file.path))
                return Refusal::unsafeManifestPath;

            if (entryNames.count (file.path) == 0)
                return Refusal::pathNotInArchive;

            if (earlierPaths.count (file.path) != 0)
                return Refusal::pathListedTwice;

            // A SHA-256 is 32 bytes, so 64 hex digits; a missing digest reads as empty text and is
            // refused here.
            if (file.sha256.length() != 64)
                return Refusal::wrongDigestLength;

            if (! payloadLayout::isAllowedPath (file.path))
                return Refusal::pathNotAllowed;

            return Done{};
        }
    }

    Fallible<ManifestFiles, Refusal> listedManifestFiles (const juce::var& manifest, const EntryNames& entryNames)
    {
        if (auto checked = checkManifest (manifest, entryNames); ! checked)
            return checked.failure();

        ManifestFiles result;
        EntryNames listed;

        // The pointer can't be null here, since checkManifest has refused a manifest whose files
        // are no array.
        for (auto& element : *manifest["files"].getArray())
        {
            ManifestFile file { element["path"].toString(), element["sha256"].toString() };

            if (auto checked = checkManifestFile (file, entryNames, listed); ! checked)
                return checked.failure();

            // Added only after its own check, or each path would count as its own repeat.
            listed.insert (file.path);
            result.add (file);
        }

        return result;
    }

    Fallible<PayloadListing, Refusal> readPayloadListing (ArchiveBytes archiveBytes)
    {
        ZipArchive archive (archiveBytes);
        const auto entryNames = checkedEntryNames (archive);

        if (! entryNames)
            return entryNames.failure();

        auto& zip = archive.zip();
        const auto manifestIndex = zip.getIndexOfFileName (payloadLayout::manifestName);
        std::unique_ptr<juce::InputStream> stream { zip.createStreamForEntry (manifestIndex) };

        if (stream == nullptr)
            return Refusal::extractionFailed;

        juce::MemoryBlock manifestBytes;
        const auto declared = zip.getEntry (manifestIndex)->uncompressedSize;

        // Asking for one byte more than declared exposes a longer entry while bounding the memory:
        // with 200 declared, 5000 actual bytes yield 201, and a short entry yields fewer than 200.
        if ((juce::int64) stream->readIntoMemoryBlock (manifestBytes, (ssize_t) declared + 1) != declared)
            return Refusal::extractedSizeDiffers;

        auto files = listedManifestFiles (juce::JSON::parse (manifestBytes.toString()), *entryNames);

        if (! files)
            return files.failure();

        PayloadListing listing { *files, {} };

        // Runs over the entries, not the listed files, so the unlisted one has its size here too.
        for (auto& entry : archive.entries())
            listing.sizes[entry.name] = entry.size;

        return listing;
    }
}
