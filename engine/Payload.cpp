#include "Payload.h"

#include "FileDigest.h"
#include "ParallelTasks.h"
#include "PayloadLayout.h"
#include "SafePath.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{
    using NameSet = std::unordered_set<juce::String>;

    using Offset = juce::uint64;

    // The archive's bytes, read as the little-endian fields of the ZIP format. A field that would lie past
    // the end reads as a value larger than any field can hold, which no check accepts and which stays
    // clear of overflow when a few are added up.
    struct ArchiveBytes
    {
        const juce::uint8* data;
        Offset size;

        static constexpr Offset absent = (Offset) 1 << 40;

        Offset field (Offset offset, int length) const
        {
            if (offset > size || size - offset < (Offset) length)
                return absent;

            Offset value = 0;

            for (int i = length; --i >= 0;)
                value = (value << 8) | data[offset + (Offset) i];

            return value;
        }

        bool holds (Offset offset, const char* bytes, Offset length) const
        {
            return offset <= size && size - offset >= length && std::memcmp (data + offset, bytes, (size_t) length) == 0;
        }
    };

    constexpr Offset endRecordSize = 22, directoryRecordSize = 46, localRecordSize = 30;

    // Where the end-of-archive record starts: the last one whose comment reaches exactly to the end.
    std::optional<Offset> endRecordOffset (const ArchiveBytes& bytes)
    {
        if (bytes.size < endRecordSize)
            return std::nullopt;

        auto lowest = bytes.size - endRecordSize - std::min (bytes.size - endRecordSize, (Offset) 0xffff);

        for (auto offset = bytes.size - endRecordSize + 1; offset-- > lowest;)
            if (bytes.field (offset, 4) == 0x06054b50 && offset + endRecordSize + bytes.field (offset + 20, 2) == bytes.size)
                return offset;

        return std::nullopt;
    }

    // The bytes that an entry's local record and data take up, as JUCE reads them: the local record at the
    // offset that the central directory record at `entry` gives, then as many bytes as that record says are
    // compressed, then the sizes that may follow them. Nothing when no local record starts there.
    std::optional<std::pair<Offset, Offset>> localExtent (const ArchiveBytes& bytes, Offset entry)
    {
        auto offset = bytes.field (entry + 42, 4);

        if (bytes.field (offset, 4) != 0x04034b50)
            return std::nullopt;

        auto end = offset + localRecordSize + bytes.field (offset + 26, 2) + bytes.field (offset + 28, 2)
                 + bytes.field (entry + 20, 4);

        if ((bytes.field (entry + 8, 2) & 8) != 0)
            end += bytes.field (end, 4) == 0x08074b50 ? Offset (16) : Offset (12);

        return std::make_pair (offset, end);
    }

    // True when the archive's structure tells the truth: one end record, a central directory right before
    // it that holds exactly the entries JUCE read, with the same names and sizes, and each entry's local
    // record and compressed data inside the archive before the directory, overlapping no other entry.
    // JUCE itself checks none of this: an entry whose compressed size or offset lies would make it read
    // other entries' bytes, or the directory's, as its own.
    bool hasTruthfulStructure (const ArchiveBytes& bytes, const juce::ZipFile& archive)
    {
        auto end = endRecordOffset (bytes);

        if (! end)
            return false;

        auto count = bytes.field (*end + 10, 2);
        auto directory = bytes.field (*end + 16, 4);

        if (bytes.field (*end + 4, 4) != 0 || bytes.field (*end + 8, 2) != count
            || count != (Offset) archive.getNumEntries() || directory + bytes.field (*end + 12, 4) != *end)
            return false;

        std::vector<std::pair<Offset, Offset>> extents;
        auto record = directory;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            auto* entry = archive.getEntry (i);
            auto name = entry->filename.toRawUTF8();
            auto nameLength = bytes.field (record + 28, 2);
            auto method = bytes.field (record + 10, 2);
            auto next = record + directoryRecordSize + nameLength + bytes.field (record + 30, 2) + bytes.field (record + 32, 2);

            if (bytes.field (record, 4) != 0x02014b50 || next > *end
                || std::strlen (name) != nameLength || ! bytes.holds (record + directoryRecordSize, name, nameLength)
                || bytes.field (record + 24, 4) != (Offset) entry->uncompressedSize
                || (bytes.field (record + 8, 2) & 1) != 0 || (method != 0 && method != 8)
                || (method == 0 && bytes.field (record + 20, 4) != bytes.field (record + 24, 4)))
                return false;

            auto extent = localExtent (bytes, record);

            if (! extent || extent->second > directory)
                return false;

            extents.push_back (*extent);
            record = next;
        }

        std::sort (extents.begin(), extents.end());

        for (size_t i = 1; i < extents.size(); ++i)
            if (extents[i - 1].second > extents[i].first)
                return false;

        return record == *end;
    }

    // JUCE takes an entry's name as UTF-8 without checking it, and some of its string functions read past
    // the end of a name that breaks off inside a character, so such a name must be refused before it is used.
    bool isWholeUtf8 (const juce::String& name)
    {
        auto bytes = name.toRawUTF8();
        return juce::CharPointer_UTF8::isValidString (bytes, (int) std::strlen (bytes));
    }

    // The set of entry names, or nothing when an entry is unsafe, repeated, oversized or a symbolic
    // link (which could point anywhere once extracted).
    std::optional<NameSet> checkedEntryNames (const juce::ZipFile& archive)
    {
        NameSet names;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            auto* entry = archive.getEntry (i);

            if (! isWholeUtf8 (entry->filename)
                || ! nativeInstaller::safePath (entry->filename)
                || names.count (entry->filename) != 0
                || entry->uncompressedSize > payloadLayout::maximumEntrySize
                || entry->isSymbolicLink)
                return std::nullopt;

            names.insert (entry->filename);
        }

        return names;
    }

    // The archive's bytes as a source of streams: each entry read gets a stream of its own, so that
    // several entries can be extracted at once.
    class ArchiveSource : public juce::InputSource
    {
    public:
        ArchiveSource (const void* archiveData, size_t archiveSize) : data (archiveData), size (archiveSize) {}

        juce::InputStream* createInputStream() override
        {
            return std::make_unique<juce::MemoryInputStream> (data, size, false).release();
        }

        juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }

        juce::int64 hashCode() const override { return (juce::int64) (juce::pointer_sized_int) data; }

    private:
        const void* data;
        size_t size;
    };

    // The entries' names have passed checkedEntryNames, so each is the path of a file. Their folders are
    // made first, one after another, so that no two threads make the same one; then the files are
    // extracted on several threads, the largest first so that the threads finish close together.
    bool extractEntries (juce::ZipFile& archive, const juce::File& folder)
    {
        std::vector<int> largestFirst;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            if (folder.getChildFile (archive.getEntry (i)->filename).getParentDirectory().createDirectory().failed())
                return false;

            largestFirst.push_back (i);
        }

        std::stable_sort (largestFirst.begin(), largestFirst.end(), [&archive] (int first, int second)
        {
            return archive.getEntry (first)->uncompressedSize > archive.getEntry (second)->uncompressedSize;
        });

        return runTasksInParallel ((int) largestFirst.size(), [&] (int index)
        {
            return archive.uncompressEntry (largestFirst[(size_t) index], folder).wasOk();
        });
    }

    // JUCE inflates an entry to the end of its data, whatever size the entry declares; a declared size that
    // lies shows here.
    bool extractedAsDeclared (const juce::ZipFile& archive, const juce::File& folder)
    {
        for (int i = 0; i < archive.getNumEntries(); ++i)
            if (folder.getChildFile (archive.getEntry (i)->filename).getSize() != archive.getEntry (i)->uncompressedSize)
                return false;

        return true;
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
        juce::Array<juce::File> extracted;
        juce::StringArray digests;

        for (auto& element : *files)
        {
            ManifestFile file { element["path"].toString(), element["sha256"].toString() };

            if (! nativeInstaller::safePath (file.path)
                || entryNames.count (file.path) == 0
                || listed.count (file.path) != 0
                || file.sha256.length() != 64
                || ! payloadLayout::isAllowedPath (file.path))
                return std::nullopt;

            listed.insert (file.path);
            result.add (file);
            extracted.add (folder.getChildFile (file.path));
            digests.add (file.sha256);
        }

        // The files are read only once every element has passed the checks above.
        if (! fileDigestsMatch (extracted, digests))
            return std::nullopt;

        return result;
    }
}

std::optional<ManifestFiles> unpackArchive (const void* archiveData, size_t archiveSize, const juce::File& folder)
{
    // The archive owns its source, whose streams read the bytes where they lie.
    juce::ZipFile archive (std::make_unique<ArchiveSource> (archiveData, archiveSize).release());

    if (archive.getNumEntries() < 2
        || ! hasTruthfulStructure ({ static_cast<const juce::uint8*> (archiveData), archiveSize }, archive))
        return std::nullopt;

    auto entryNames = checkedEntryNames (archive);

    if (! entryNames || entryNames->count (payloadLayout::manifestName) == 0)
        return std::nullopt;

    if (! extractEntries (archive, folder) || ! extractedAsDeclared (archive, folder))
        return std::nullopt;

    auto manifest = juce::JSON::parse (folder.getChildFile (payloadLayout::manifestName).loadFileAsString());
    return checkedManifestFiles (manifest, *entryNames, folder);
}
