#pragma once

#include "engine/common/Fallible.h"
#include "engine/payload/Refusal.h"

#include <juce_core/juce_core.h>

#include <unordered_set>

// The payload archive as a ZIP file: its bytes read in place by JUCE, and the checks of its structure
// (the end record, the central directory, the local file headers) and of each entry that every use of an
// archive makes before it reads an entry's data.
namespace nativeInstaller
{
    // The bytes of a payload archive, read where they lie and never copied.
    struct ArchiveBytes
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    // An archive entry with the uncompressed size that it declares.
    struct ArchiveEntry
    {
        juce::String name;
        juce::int64 size = 0;
    };

    // An archive opened by JUCE's ZipFile over its bytes, each entry read through a stream of its own, so
    // that several entries can be inflated at once.
    class ZipArchive
    {
    public:
        explicit ZipArchive (ArchiveBytes archiveBytes);

        ArchiveBytes bytes() const noexcept         { return archive; }
        const juce::ZipFile& zip() const noexcept   { return zipFile; }
        juce::ZipFile& zip() noexcept               { return zipFile; }

        // Every entry, in archive order.
        juce::Array<ArchiveEntry> entries() const;

    private:
        ArchiveBytes archive;
        juce::ZipFile zipFile;

        JUCE_DECLARE_NON_COPYABLE (ZipArchive)
    };

    using EntryNames = std::unordered_set<juce::String>;

    // Every check made before an entry is read: the archive as a whole, its structure, each entry, the
    // manifest among them. Yields the entries' names, each the safe path of a file.
    Fallible<EntryNames, Refusal> checkedEntryNames (const ZipArchive& archive);

    // The entries an archive lists, with the sizes they declare, read from its central directory without
    // inflating any: empty when JUCE reads no entry. No check is made on them.
    juce::Array<ArchiveEntry> listArchive (ArchiveBytes archive);
}
