#include "engine/payload/Payload.h"

#include "engine/files/FileChunks.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"
#include "engine/files/FolderEntries.h"
#include "engine/common/RunLog.h"
#include "engine/common/ParallelTasks.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/common/ProgressCount.h"
#include "engine/payload/SafePath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <unistd.h>
#include <vector>

namespace nativeInstaller
{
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
            ArchiveBytes bytes;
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

            static Offset sizeAt (const ArchiveBytes& bytes, Offset start)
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
        std::optional<EndOfCentralDirectoryRecord> findEndOfCentralDirectory (const ArchiveBytes& bytes)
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
        FallibleStep<Refusal> checkStructure (const ArchiveBytes& bytes, const juce::ZipFile& archive)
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
        FallibleStep<Refusal> checkEntry (const juce::ZipFile::ZipEntry& entry, const NameSet& earlierNames)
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

        // Inflates one entry into a new file that only the user may read, never through a link, counting its
        // progress a chunk at a time.
        constexpr int badData = -1;

        // 0 when it succeeded; the error number of the call that failed, or -1 when the entry's data was bad.
        int extractEntry (juce::ZipFile& archive, int index, const HeldFolder& folder)
        {
            FileDescriptor file { ::openat (folder.descriptor, archive.getEntry (index)->filename.toRawUTF8(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };

            if (! file.isOpen())
                return errno != 0 ? errno : EIO;

            std::unique_ptr<juce::InputStream> entry { archive.createStreamForEntry (index) };

            if (entry == nullptr)
                return badData;

            std::vector<char> buffer (1 << 16);

            for (;;)
            {
                const auto got = entry->read (buffer.data(), (int) buffer.size());

                if (got < 0)
                    return badData;

                if (got == 0)
                    return file.close() ? 0 : (errno != 0 ? errno : EIO);

                countProgress (got);

                for (ssize_t written = 0; written < got;)
                {
                    const auto put = ::write (file.get(), buffer.data() + written, (size_t) (got - written));

                    if (put < 0 && errno == EINTR)
                        continue;

                    if (put <= 0)
                        return put < 0 && errno != 0 ? errno : ENOSPC;

                    written += put;
                }
            }
        }

        // The entries' names have passed checkEntry, so each is the path of a file. Their folders are made
        // first, one after another and private to the user, so that no two threads make the same one; then
        // the files are extracted on several threads, the largest first so that the threads finish close
        // together.
        bool extractEntries (juce::ZipFile& archive, const HeldFolder& folder, ExtractionFault& fault)
        {
            std::vector<int> largestFirst;

            for (int i = 0; i < archive.getNumEntries(); ++i)
            {
                const auto& name = archive.getEntry (i)->filename;
                const auto entryFolder = name.containsChar ('/') ? name.upToLastOccurrenceOf ("/", false, false) : juce::String();

                if (const auto made = createFoldersAt (folder.descriptor, entryFolder, 0700); ! made)
                {
                    fault = { made.failure().number, folder.path.getChildFile (entryFolder) };
                    return false;
                }

                largestFirst.push_back (i);
            }

            std::stable_sort (largestFirst.begin(), largestFirst.end(), [&archive] (int first, int second)
            {
                return archive.getEntry (first)->uncompressedSize > archive.getEntry (second)->uncompressedSize;
            });

            const auto extracted = runTasksInParallelReporting ((int) largestFirst.size(), [&] (int index) -> FallibleStep<int>
            {
                if (const auto failed = extractEntry (archive, largestFirst[(size_t) index], folder); failed != 0)
                    return failed;

                return Done{};
            });

            if (extracted)
                return true;

            const auto& failure = extracted.failure();
            fault = { failure.cause == badData ? 0 : failure.cause,
                      folder.path.getChildFile (archive.getEntry (largestFirst[(size_t) failure.index])->filename) };
            return false;
        }

        // JUCE inflates an entry to the end of its data, whatever size the entry declares; a declared size that
        // lies shows here.
        bool extractedAsDeclared (const juce::ZipFile& archive, const HeldFolder& folder)
        {
            for (int i = 0; i < archive.getNumEntries(); ++i)
            {
                struct stat info {};

                if (::fstatat (folder.descriptor, archive.getEntry (i)->filename.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0
                    || (juce::int64) info.st_size != archive.getEntry (i)->uncompressedSize)
                    return false;
            }

            return true;
        }

        FallibleStep<Refusal> checkManifest (const juce::var& manifest, const NameSet& entryNames)
        {
            if (manifest["platform"].toString() != payloadLayout::platform)
                return Refusal::wrongPlatform;

            if (manifest["version"].toString() != payloadLayout::version)
                return Refusal::wrongVersion;

            auto* files = manifest["files"].getArray();

            if (files == nullptr)
                return Refusal::filesNotAnArray;

            if ((size_t) files->size() + 1 != entryNames.size())
                return Refusal::wrongFileCount;

            return Done{};
        }

        FallibleStep<Refusal> checkManifestFile (const ManifestFile& file, const NameSet& entryNames, const NameSet& earlierPaths)
        {
            if (! safePath (file.path))
                return Refusal::unsafeManifestPath;

            if (entryNames.count (file.path) == 0)
                return Refusal::pathNotInArchive;

            if (earlierPaths.count (file.path) != 0)
                return Refusal::pathListedTwice;

            if (file.sha256.length() != 64)
                return Refusal::wrongDigestLength;

            if (! payloadLayout::isAllowedPath (file.path))
                return Refusal::pathNotAllowed;

            return Done{};
        }

        // The manifest's file list, each element checked, before any file is read.
        Fallible<ManifestFiles, Refusal> listedManifestFiles (const juce::var& manifest, const NameSet& entryNames)
        {
            if (auto checked = checkManifest (manifest, entryNames); ! checked)
                return checked.failure();

            ManifestFiles result;
            NameSet listed;

            for (auto& element : *manifest["files"].getArray())
            {
                ManifestFile file { element["path"].toString(), element["sha256"].toString() };

                if (auto checked = checkManifestFile (file, entryNames, listed); ! checked)
                    return checked.failure();

                listed.insert (file.path);
                result.add (file);
            }

            return result;
        }

        Fallible<ManifestFiles, Refusal> checkedManifestFiles (const juce::var& manifest, const NameSet& entryNames, const HeldFolder& folder,
                                                               ExtractionFault& fault)
        {
            auto result = listedManifestFiles (manifest, entryNames);

            if (! result)
                return result;

            juce::StringArray extracted, digests;

            for (auto& file : *result)
            {
                extracted.add (file.path);
                digests.add (file.sha256);
            }

            // The files are read only once every element has passed the checks above.
            if (const auto check = checkFileDigestsAt (folder.descriptor, extracted, digests); ! check)
            {
                const auto& mismatch = check.failure();
                fault = { mismatch.unreadable ? mismatch.unreadable->number : 0, folder.path.getChildFile (extracted[mismatch.index]) };
                return Refusal::digestMismatch;
            }

            return result;
        }

        // Every check made before extraction: the archive as a whole, its structure, each entry, the manifest
        // among them. Fills the entries' names.
        FallibleStep<Refusal> checkBeforeExtraction (juce::ZipFile& archive, const void* archiveData, size_t archiveSize,
                                                     NameSet& entryNames)
        {
            if (archive.getNumEntries() == 0)
                return Refusal::noEntries;

            if (archive.getNumEntries() < 2)
                return Refusal::tooFewEntries;

            if (auto checked = checkStructure ({ static_cast<const juce::uint8*> (archiveData), archiveSize }, archive); ! checked)
                return checked.failure();

            for (int i = 0; i < archive.getNumEntries(); ++i)
            {
                auto& entry = *archive.getEntry (i);

                if (auto checked = checkEntry (entry, entryNames); ! checked)
                    return checked.failure();

                entryNames.insert (entry.filename);
            }

            if (entryNames.count (payloadLayout::manifestName) == 0)
                return Refusal::noManifest;

            return Done{};
        }

        juce::Array<ArchiveEntry> entriesOf (const juce::ZipFile& archive)
        {
            juce::Array<ArchiveEntry> entries;

            for (int i = 0; i < archive.getNumEntries(); ++i)
                entries.add ({ archive.getEntry (i)->filename, archive.getEntry (i)->uncompressedSize });

            return entries;
        }
    }

    Fallible<ManifestFiles, Refusal> unpackArchive (const void* archiveData, size_t archiveSize, const juce::File& folder,
                                                    const ExtractionApproval& approve, ExtractionFault* fault)
    {
        const FileDescriptor held { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

        if (! held.isOpen())
        {
            if (fault != nullptr)
                *fault = { errno, folder };

            return Refusal::extractionFailed;
        }

        return unpackArchive (archiveData, archiveSize, HeldFolder { held.get(), folder }, approve, fault);
    }

    Fallible<ManifestFiles, Refusal> unpackArchive (const void* archiveData, size_t archiveSize, const HeldFolder& folder,
                                                    const ExtractionApproval& approve, ExtractionFault* fault)
    {
        ExtractionFault ignored;
        auto& systemFault = fault != nullptr ? *fault : ignored;

        // The archive owns its source, whose streams read the bytes where they lie.
        juce::ZipFile archive (std::make_unique<ArchiveSource> (archiveData, archiveSize).release());

        NameSet entryNames;

        if (auto checked = checkBeforeExtraction (archive, archiveData, archiveSize, entryNames); ! checked)
            return checked.failure();

        if (approve && ! approve (entriesOf (archive)))
            return Refusal::extractionDeclined;

        if (! extractEntries (archive, folder, systemFault))
            return Refusal::extractionFailed;

        if (! extractedAsDeclared (archive, folder))
            return Refusal::extractedSizeDiffers;

        logStep ("extracted " + juce::String (archive.getNumEntries()) + " entries");

        // The manifest is read back as it was written; a read that fails is the disk's, not the payload's.
        juce::MemoryOutputStream manifestBytes;

        if (const auto read = readFileInChunksAt (folder.descriptor, payloadLayout::manifestName,
                                                  [&] (const void* data, size_t size) { return manifestBytes.write (data, size); });
            ! read || *read != ChunksRead::toTheEnd)
        {
            systemFault = { read ? EIO : read.failure().number, folder.path.getChildFile (payloadLayout::manifestName) };
            return Refusal::extractionFailed;
        }

        auto manifest = juce::JSON::parse (manifestBytes.toUTF8());
        return checkedManifestFiles (manifest, entryNames, folder, systemFault);
    }

    Fallible<PayloadListing, Refusal> readPayloadListing (const void* archiveData, size_t archiveSize)
    {
        juce::ZipFile archive (std::make_unique<ArchiveSource> (archiveData, archiveSize).release());
        NameSet entryNames;

        if (auto checked = checkBeforeExtraction (archive, archiveData, archiveSize, entryNames); ! checked)
            return checked.failure();

        const auto manifestIndex = archive.getIndexOfFileName (payloadLayout::manifestName);
        std::unique_ptr<juce::InputStream> stream { archive.createStreamForEntry (manifestIndex) };

        if (stream == nullptr)
            return Refusal::extractionFailed;

        juce::MemoryBlock manifestBytes;
        const auto declared = archive.getEntry (manifestIndex)->uncompressedSize;

        if ((juce::int64) stream->readIntoMemoryBlock (manifestBytes, (ssize_t) declared + 1) != declared)
            return Refusal::extractedSizeDiffers;

        auto files = listedManifestFiles (juce::JSON::parse (manifestBytes.toString()), entryNames);

        if (! files)
            return files.failure();

        PayloadListing listing { *files, {} };

        for (int i = 0; i < archive.getNumEntries(); ++i)
            listing.sizes[archive.getEntry (i)->filename] = archive.getEntry (i)->uncompressedSize;

        return listing;
    }

    juce::Array<ArchiveEntry> listArchive (const void* archiveData, size_t archiveSize)
    {
        juce::ZipFile archive (std::make_unique<ArchiveSource> (archiveData, archiveSize).release());
        return entriesOf (archive);
    }

}
