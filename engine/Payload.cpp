#include "Payload.h"

#include "FileDigest.h"
#include "PayloadLayout.h"
#include "SafePath.h"

#include <unordered_set>

namespace
{
    using NameSet = std::unordered_set<juce::String>;

    // The set of entry names, or nothing when an entry is unsafe, repeated, oversized or a symbolic
    // link (which could point anywhere once extracted).
    std::optional<NameSet> checkedEntryNames (const juce::ZipFile& archive)
    {
        NameSet names;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            auto* entry = archive.getEntry (i);

            if (! nativeInstaller::safePath (entry->filename)
                || names.count (entry->filename) != 0
                || entry->uncompressedSize > payloadLayout::maximumEntrySize
                || entry->isSymbolicLink)
                return std::nullopt;

            names.insert (entry->filename);
        }

        return names;
    }

    std::optional<ManifestFiles> checkedManifestFiles (const juce::var& manifest,
                                                        const NameSet& entryNames,
                                                        const juce::File& folder)
    {
        if (manifest["platform"].toString() != payloadLayout::platform
            || manifest["version"].toString() != payloadLayout::version)
            return std::nullopt;

        auto* files = manifest["files"].getArray();

        if (files == nullptr || (size_t) files->size() + 1 != entryNames.size())
            return std::nullopt;

        ManifestFiles result;
        NameSet listed;

        for (auto& element : *files)
        {
            ManifestFile file { element["path"].toString(), element["sha256"].toString() };

            if (! nativeInstaller::safePath (file.path)
                || entryNames.count (file.path) == 0
                || listed.count (file.path) != 0
                || file.sha256.length() != 64
                || ! payloadLayout::isAllowedPath (file.path)
                || ! fileDigestMatches (folder.getChildFile (file.path), file.sha256))
                return std::nullopt;

            listed.insert (file.path);
            result.add (file);
        }

        return result;
    }
}

std::optional<ManifestFiles> unpackArchive (const void* archiveData, size_t archiveSize, const juce::File& folder)
{
    // The archive owns its stream, which reads the bytes where they lie.
    juce::ZipFile archive (std::make_unique<juce::MemoryInputStream> (archiveData, archiveSize, false).release(), true);

    if (archive.getNumEntries() < 2)
        return std::nullopt;

    auto entryNames = checkedEntryNames (archive);

    if (! entryNames || entryNames->count (payloadLayout::manifestName) == 0)
        return std::nullopt;

    if (archive.uncompressTo (folder, true).failed())
        return std::nullopt;

    auto manifest = juce::JSON::parse (folder.getChildFile (payloadLayout::manifestName).loadFileAsString());
    return checkedManifestFiles (manifest, *entryNames, folder);
}
