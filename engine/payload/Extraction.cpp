#include "engine/payload/Extraction.h"

#include "engine/common/ParallelTasks.h"
#include "engine/common/ProgressCount.h"
#include "engine/common/RunLog.h"
#include "engine/files/FileChunks.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"
#include "engine/payload/PayloadLayout.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        // The error number that the system call which just failed left, or `otherwise` when it left none.
        int errorNumberOr (int otherwise)
        {
            return errno != 0 ? errno : otherwise;
        }

        // The refusal of an archive because a system call failed with this error number on an entry of the
        // held folder.
        ExtractionFailure failedCall (Refusal refusal, const HeldFolder& folder, const juce::String& name, int errorNumber)
        {
            return { refusal, SystemError { errorNumber, folder.path.getChildFile (name) } };
        }

        // Inflates one entry into a new file that only the user may read, never through a link, counting its
        // progress a chunk at a time. A stream that cannot be had or read is the entry's bad data.
        FallibleStep<ExtractionFailure> extractEntry (juce::ZipFile& zip, int index, const HeldFolder& folder)
        {
            const auto& name = zip.getEntry (index)->filename;
            FileDescriptor file { ::openat (folder.descriptor, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };

            if (! file.isOpen())
                return failedCall (Refusal::extractionFailed, folder, name, errorNumberOr (EIO));

            std::unique_ptr<juce::InputStream> entry { zip.createStreamForEntry (index) };

            if (entry == nullptr)
                return Refusal::extractionFailed;

            std::vector<char> buffer (1 << 16);

            for (;;)
            {
                const auto got = entry->read (buffer.data(), (int) buffer.size());

                if (got < 0)
                    return Refusal::extractionFailed;

                if (got == 0)
                {
                    if (const auto closed = file.close(); ! closed)
                        return failedCall (Refusal::extractionFailed, folder, name, closed.failure().number);

                    return Done{};
                }

                countProgress (got);

                for (ssize_t written = 0; written < got;)
                {
                    const auto put = ::write (file.get(), buffer.data() + written, (size_t) (got - written));

                    if (put < 0 && errno == EINTR)
                        continue;

                    // A write that takes nothing without an error says the disk is full.
                    if (put <= 0)
                        return failedCall (Refusal::extractionFailed, folder, name, put < 0 ? errorNumberOr (ENOSPC) : ENOSPC);

                    written += put;
                }
            }
        }

        // The indexes of the entries, the largest first, so that the threads extracting them finish close
        // together.
        std::vector<int> largestFirst (const juce::ZipFile& zip)
        {
            std::vector<int> indexes;

            for (int i = 0; i < zip.getNumEntries(); ++i)
                indexes.push_back (i);

            std::stable_sort (indexes.begin(), indexes.end(), [&zip] (int first, int second)
            {
                return zip.getEntry (first)->uncompressedSize > zip.getEntry (second)->uncompressedSize;
            });

            return indexes;
        }

        // The entries' names have passed the checks before extraction, so each is the path of a file. Their
        // folders are made first, one after another and private to the user, so that no two threads make the
        // same one; then the files are extracted on several threads. The failure told is the one of the
        // earliest entry in that order, so that it never depends on which thread ran which entry or finished
        // first.
        FallibleStep<ExtractionFailure> extractEntries (juce::ZipFile& zip, const HeldFolder& folder)
        {
            for (int i = 0; i < zip.getNumEntries(); ++i)
            {
                const auto& name = zip.getEntry (i)->filename;
                const auto entryFolder = name.containsChar ('/') ? name.upToLastOccurrenceOf ("/", false, false) : juce::String();

                if (const auto made = createFoldersAt (folder.descriptor, entryFolder, 0700); ! made)
                    return failedCall (Refusal::extractionFailed, folder, entryFolder, made.failure().number);
            }

            const auto order = largestFirst (zip);
            const auto extracted = runTasksInParallelReporting ((int) order.size(), [&] (int task)
            {
                return extractEntry (zip, order[(size_t) task], folder);
            });

            if (! extracted)
                return extracted.failure().cause;

            return Done{};
        }

        // JUCE inflates an entry to the end of its data, whatever size the entry declares; a declared size that
        // lies shows here.
        bool extractedAsDeclared (const juce::ZipFile& zip, const HeldFolder& folder)
        {
            for (int i = 0; i < zip.getNumEntries(); ++i)
            {
                struct stat info {};

                if (::fstatat (folder.descriptor, zip.getEntry (i)->filename.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0
                    || (juce::int64) info.st_size != zip.getEntry (i)->uncompressedSize)
                    return false;
            }

            return true;
        }

        // The manifest, read back as it was written; a read that fails is the disk's, not the payload's.
        Fallible<juce::var, ExtractionFailure> extractedManifest (const HeldFolder& folder)
        {
            juce::MemoryOutputStream bytes;

            if (const auto read = readFileInChunksAt (folder.descriptor, payloadLayout::manifestName,
                                                      [&] (const void* data, size_t size) { return bytes.write (data, size); });
                ! read)
                return failedCall (Refusal::extractionFailed, folder, payloadLayout::manifestName, read.failure().number);

            return juce::JSON::parse (bytes.toUTF8());
        }

        // The manifest's files, read only once every element has passed its checks, each against its digest.
        Fallible<ManifestFiles, ExtractionFailure> checkedManifestFiles (const juce::var& manifest, const EntryNames& entryNames,
                                                                         const HeldFolder& folder)
        {
            const auto listed = listedManifestFiles (manifest, entryNames);

            if (! listed)
                return listed.failure();

            juce::StringArray paths, digests;

            for (auto& file : *listed)
            {
                paths.add (file.path);
                digests.add (file.sha256);
            }

            const auto check = checkFileDigestsAt (folder.descriptor, paths, digests);

            if (check)
                return *listed;

            if (const auto& unreadable = check.failure().unreadable)
                return failedCall (Refusal::digestMismatch, folder, paths[check.failure().index], unreadable->number);

            return Refusal::digestMismatch;
        }
    }

    Fallible<ManifestFiles, ExtractionFailure> unpackArchive (ArchiveBytes archive, const juce::File& folder,
                                                              const ExtractionApproval& approve)
    {
        const FileDescriptor held { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

        if (! held.isOpen())
            return ExtractionFailure { Refusal::extractionFailed, lastSystemError (folder) };

        return unpackArchive (archive, HeldFolder { held.get(), folder }, approve);
    }

    Fallible<ManifestFiles, ExtractionFailure> unpackArchive (ArchiveBytes archiveBytes, const HeldFolder& folder,
                                                              const ExtractionApproval& approve)
    {
        ZipArchive archive (archiveBytes);
        const auto entryNames = checkedEntryNames (archive);

        if (! entryNames)
            return entryNames.failure();

        if (approve && ! approve (archive.entries()))
            return Refusal::extractionDeclined;

        if (auto extracted = extractEntries (archive.zip(), folder); ! extracted)
            return extracted.failure();

        if (! extractedAsDeclared (archive.zip(), folder))
            return Refusal::extractedSizeDiffers;

        logStep ("extracted " + juce::String (archive.zip().getNumEntries()) + " entries");

        const auto manifest = extractedManifest (folder);

        if (! manifest)
            return manifest.failure();

        return checkedManifestFiles (*manifest, *entryNames, folder);
    }
}
