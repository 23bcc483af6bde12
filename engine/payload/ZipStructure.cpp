#include "engine/payload/ZipStructure.h"

#include "engine/payload/PayloadLayout.h"
#include "engine/payload/SafePath.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        using Offset = juce::uint64;

        // The archive's bytes, read as the little-endian fields of the ZIP format. A field that would lie past
        // the end reads as a value larger than any field can hold, which no check accepts and which stays
        // clear of overflow when a few are added up.
        struct ZipBytes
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

            // The bytes at an offset as text; nothing when they would lie past the end.
            std::optional<std::string_view> text (Offset offset, Offset length) const
            {
                if (offset > size || size - offset < length)
                    return std::nullopt;

                return std::string_view (reinterpret_cast<const char*> (data + offset), (size_t) length);
            }
        };

        // A record of the ZIP format (PKWARE's APPNOTE.TXT, 4.3.7, 4.3.12 and 4.3.16) that starts at `start`
        // with its signature. Each kind of record below names the fields that the structure check reads, by
        // their offsets and lengths in the record.
        template <Offset signature>
        struct Record
        {
            ZipBytes bytes;
            Offset start;

            bool hasSignature() const                      { return field (0, 4) == signature; }
            Offset field (Offset offset, int length) const { return bytes.field (start + offset, length); }
        };

        struct LocalFileHeader : Record<0x04034b50>
        {
            static constexpr Offset fixedSize = 30;

            Offset fileNameLength() const     { return field (26, 2); }
            Offset extraFieldLength() const   { return field (28, 2); }

            // The file data follows the name and the extra field.
            Offset dataStart() const          { return start + fixedSize + fileNameLength() + extraFieldLength(); }
        };

        // After an entry's data when its general purpose bit flag says so (4.3.9): CRC-32, compressed size
        // and uncompressed size, after a signature that writers may leave out.
        struct DataDescriptor
        {
            static constexpr Offset signature = 0x08074b50, sizeWithSignature = 16, sizeWithoutSignature = 12;

            static Offset sizeAt (const ZipBytes& bytes, Offset start)
            {
                return bytes.field (start, 4) == signature ? sizeWithSignature : sizeWithoutSignature;
            }
        };

        struct CentralDirectoryFileHeader : Record<0x02014b50>
        {
            static constexpr Offset fixedSize = 46;

            // Bits of the general purpose bit flag, and values of the compression method.
            static constexpr Offset encryptedBit = 1 << 0, dataDescriptorBit = 1 << 3;
            static constexpr Offset stored = 0, deflated = 8;

            Offset generalPurposeBitFlag() const       { return field (8, 2); }
            Offset compressionMethod() const           { return field (10, 2); }
            Offset compressedSize() const              { return field (20, 4); }
            Offset uncompressedSize() const            { return field (24, 4); }
            Offset fileNameLength() const              { return field (28, 2); }
            Offset extraFieldLength() const            { return field (30, 2); }
            Offset fileCommentLength() const           { return field (32, 2); }
            Offset relativeOffsetOfLocalHeader() const { return field (42, 4); }

            std::optional<std::string_view> fileName() const { return bytes.text (start + fixedSize, fileNameLength()); }

            // Where the next header starts: after the name, the extra field and the comment.
            Offset end() const { return start + fixedSize + fileNameLength() + extraFieldLength() + fileCommentLength(); }

            bool isEncrypted() const          { return (generalPurposeBitFlag() & encryptedBit) != 0; }
            bool hasDataDescriptor() const    { return (generalPurposeBitFlag() & dataDescriptorBit) != 0; }
            bool isStored() const             { return compressionMethod() == stored; }
            bool isDeflated() const           { return compressionMethod() == deflated; }
        };

        struct EndOfCentralDirectoryRecord : Record<0x06054b50>
        {
            static constexpr Offset fixedSize = 22, maximumCommentLength = 0xffff;

            Offset numberOfThisDisk() const                { return field (4, 2); }
            Offset diskWhereCentralDirectoryStarts() const { return field (6, 2); }
            Offset entriesOnThisDisk() const               { return field (8, 2); }
            Offset totalEntries() const                    { return field (10, 2); }
            Offset centralDirectorySize() const            { return field (12, 4); }
            Offset centralDirectoryOffset() const          { return field (16, 4); }
            Offset commentLength() const                   { return field (20, 2); }

            Offset end() const { return start + fixedSize + commentLength(); }
        };

        // The last end of central directory record whose comment reaches exactly to the end of the archive.
        std::optional<EndOfCentralDirectoryRecord> findEndOfCentralDirectory (const ZipBytes& bytes)
        {
            using EndRecord = EndOfCentralDirectoryRecord;

            if (bytes.size < EndRecord::fixedSize)
                return std::nullopt;

            auto latest = bytes.size - EndRecord::fixedSize;
            auto earliest = latest - std::min (latest, EndRecord::maximumCommentLength);

            for (auto offset = latest + 1; offset-- > earliest;)
            {
                EndRecord record { { bytes, offset } };

                if (record.hasSignature() && record.end() == bytes.size)
                    return record;
            }

            return std::nullopt;
        }

        FallibleStep<Refusal> checkEndRecord (const EndOfCentralDirectoryRecord& end, const juce::ZipFile& archive)
        {
            if (end.numberOfThisDisk() != 0 || end.diskWhereCentralDirectoryStarts() != 0
                || end.entriesOnThisDisk() != end.totalEntries())
                return Refusal::spansSeveralDisks;

            if (end.totalEntries() != (Offset) archive.getNumEntries())
                return Refusal::entryCountDiffers;

            if (end.centralDirectoryOffset() + end.centralDirectorySize() != end.start)
                return Refusal::centralDirectoryMisplaced;

            return Done{};
        }

        // Whether a central directory file header, which must end by `directoryEnd`, describes what JUCE read
        // as the entry, in a form that JUCE extracts faithfully.
        FallibleStep<Refusal> checkCentralHeader (const CentralDirectoryFileHeader& header,
                                                  const juce::ZipFile::ZipEntry& entry,
                                                  Offset directoryEnd)
        {
            if (! header.hasSignature())
                return Refusal::noCentralDirectoryHeader;

            if (header.end() > directoryEnd)
                return Refusal::centralDirectoryHeaderOverruns;

            if (header.fileName() != std::string_view (entry.filename.toRawUTF8()))
                return Refusal::entryNameDiffers;

            if (header.uncompressedSize() != (Offset) entry.uncompressedSize)
                return Refusal::uncompressedSizeDiffers;

            if (header.isEncrypted())
                return Refusal::encryptedEntry;

            if (! header.isStored() && ! header.isDeflated())
                return Refusal::unsupportedCompressionMethod;

            if (header.isStored() && header.compressedSize() != header.uncompressedSize())
                return Refusal::storedSizesDiffer;

            return Done{};
        }

        // The bytes from an entry's local file header to the end of its data, as JUCE reads them.
        struct Extent
        {
            Offset start, end;

            bool operator< (const Extent& other) const { return std::tie (start, end) < std::tie (other.start, other.end); }
        };

        // The local file header that the central directory file header points to, then as many bytes as the
        // central header says are compressed, then the data descriptor when one follows. Nothing when no local
        // file header starts there.
        std::optional<Extent> entryExtent (const CentralDirectoryFileHeader& header)
        {
            LocalFileHeader local { { header.bytes, header.relativeOffsetOfLocalHeader() } };

            if (! local.hasSignature())
                return std::nullopt;

            auto end = local.dataStart() + header.compressedSize();

            if (header.hasDataDescriptor())
                end += DataDescriptor::sizeAt (header.bytes, end);

            return Extent { local.start, end };
        }

        // The archive's structure must tell the truth: one end of central directory record, a central
        // directory right before it that holds exactly the entries JUCE read, with the same names and sizes,
        // and each entry's local file header and data inside the archive before the directory, overlapping no
        // other entry. JUCE itself checks none of this: an entry whose compressed size or offset lies would
        // make it read other entries' bytes, or the directory's, as its own.
        FallibleStep<Refusal> checkStructure (const ZipBytes& bytes, const juce::ZipFile& archive)
        {
            auto end = findEndOfCentralDirectory (bytes);

            if (! end)
                return Refusal::noEndOfCentralDirectory;

            if (auto checked = checkEndRecord (*end, archive); ! checked)
                return checked.failure();

            auto directory = end->centralDirectoryOffset();
            CentralDirectoryFileHeader header { { bytes, directory } };
            std::vector<Extent> extents;

            for (int i = 0; i < archive.getNumEntries(); ++i)
            {
                if (auto checked = checkCentralHeader (header, *archive.getEntry (i), end->start); ! checked)
                    return checked.failure();

                auto extent = entryExtent (header);

                if (! extent)
                    return Refusal::noLocalFileHeader;

                if (extent->end > directory)
                    return Refusal::entryDataOverrunsDirectory;

                extents.push_back (*extent);
                header.start = header.end();
            }

            std::sort (extents.begin(), extents.end());

            for (size_t i = 1; i < extents.size(); ++i)
                if (extents[i - 1].end > extents[i].start)
                    return Refusal::entriesOverlap;

            if (header.start != end->start)
                return Refusal::centralDirectoryHasUnreadBytes;

            return Done{};
        }

        // JUCE takes an entry's name as UTF-8 without checking it, and some of its string functions read past
        // the end of a name that breaks off inside a character, so such a name must be refused before it is used.
        bool isWholeUtf8 (const juce::String& name)
        {
            auto bytes = name.toRawUTF8();
            return juce::CharPointer_UTF8::isValidString (bytes, (int) std::strlen (bytes));
        }

        // Whether an entry may be extracted: a name of whole UTF-8 that is a safe path and no earlier entry's, a
        // declared size within the cap, and no symbolic link, which could point anywhere once extracted.
        FallibleStep<Refusal> checkEntry (const juce::ZipFile::ZipEntry& entry, const EntryNames& earlierNames)
        {
            if (! isWholeUtf8 (entry.filename))
                return Refusal::entryNameNotUtf8;

            if (! safePath (entry.filename))
                return Refusal::unsafeEntryName;

            if (earlierNames.count (entry.filename) != 0)
                return Refusal::repeatedEntry;

            if (entry.uncompressedSize > payloadLayout::maximumEntrySize)
                return Refusal::oversizedEntry;

            if (entry.isSymbolicLink)
                return Refusal::symbolicLinkEntry;

            return Done{};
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
    }

    // The ZipFile owns its source.
    ZipArchive::ZipArchive (ArchiveBytes archiveBytes)
        : archive (archiveBytes), zipFile (std::make_unique<ArchiveSource> (archiveBytes.data, archiveBytes.size).release())
    {
    }

    juce::Array<ArchiveEntry> ZipArchive::entries() const
    {
        juce::Array<ArchiveEntry> result;

        for (int i = 0; i < zipFile.getNumEntries(); ++i)
            result.add ({ zipFile.getEntry (i)->filename, zipFile.getEntry (i)->uncompressedSize });

        return result;
    }

    Fallible<EntryNames, Refusal> checkedEntryNames (const ZipArchive& archive)
    {
        const auto& zip = archive.zip();

        if (zip.getNumEntries() == 0)
            return Refusal::noEntries;

        if (zip.getNumEntries() < 2)
            return Refusal::tooFewEntries;

        const ZipBytes bytes { static_cast<const juce::uint8*> (archive.bytes().data), archive.bytes().size };

        if (auto checked = checkStructure (bytes, zip); ! checked)
            return checked.failure();

        EntryNames names;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            auto& entry = *zip.getEntry (i);

            if (auto checked = checkEntry (entry, names); ! checked)
                return checked.failure();

            names.insert (entry.filename);
        }

        if (names.count (payloadLayout::manifestName) == 0)
            return Refusal::noManifest;

        return names;
    }

    juce::Array<ArchiveEntry> listArchive (ArchiveBytes archive)
    {
        return ZipArchive (archive).entries();
    }
}
