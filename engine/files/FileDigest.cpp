#include "engine/files/FileDigest.h"

#include "engine/files/FileChunks.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"
#include "engine/common/ParallelTasks.h"
#include "engine/common/ProgressCount.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    juce::String portableFileDigest (const juce::File& file)
    {
        juce::FileInputStream fileStream (file);

        if (! fileStream.openedOk())
            return {};

        // JUCE's SHA256 reads its input 64 bytes at a time; the buffer turns that into one read of the file
        // per chunk.
        juce::BufferedInputStream stream (fileStream, fileChunkSize);
        auto digest = juce::SHA256 (stream).toHexString();

        return fileStream.getStatus().wasOk() ? digest : juce::String();
    }

    bool fileDigestMatches (const juce::File& file, const juce::String& expectedDigest)
    {
        auto digest = fileDigest (file);
        countProgress (file.getSize());
        return digest.isNotEmpty() && digest == expectedDigest;
    }

    bool fileDigestsMatch (const juce::Array<juce::File>& files, const juce::StringArray& expectedDigests)
    {
        return files.size() == expectedDigests.size()
            && runTasksInParallel (files.size(), [&] (int index)
               {
                   const auto digest = fileDigest (files.getReference (index));
                   return digest.isNotEmpty() && digest == expectedDigests[index];
               });
    }

    namespace
    {
        // What reading one file for its digest gave: the digest (empty when the read failed), the bytes it
        // counts as progress, and the error number of the call that failed.
        struct Reading
        {
            juce::String digest;
            juce::int64 size = 0;
            int systemError = 0;
        };

        DigestCheck checkEach (int count, const juce::StringArray& expectedDigests, const std::function<Reading (int)>& read)
        {
            if (count != expectedDigests.size())
                return { 0, 0 };

            constexpr int differs = -1;
            const auto failure = runTasksInParallelReporting (count, [&] (int index)
            {
                const auto reading = read (index);
                countProgress (reading.size);

                if (reading.systemError != 0)
                    return reading.systemError;

                return reading.digest.isNotEmpty() && reading.digest == expectedDigests[index] ? 0 : differs;
            });

            if (! failure)
                return {};

            return { failure.index, failure.systemError == differs ? 0 : failure.systemError };
        }
    }

    DigestCheck checkFileDigests (const juce::Array<juce::File>& files, const juce::StringArray& expectedDigests)
    {
        return checkEach (files.size(), expectedDigests, [&] (int index)
        {
            const auto& file = files.getReference (index);
            errno = 0;
            const auto digest = fileDigest (file);
            const auto readError = digest.isEmpty() ? errno : 0;
            return Reading { digest, file.getSize(), readError };
        });
    }

    namespace
    {
        // What reading one opened file gives (not open: what its open left in errno): a link or anything
        // but a regular file where a file belongs is a file that differs, never read.
        Reading readingOf (int descriptor, const juce::String& expectedDigest, const std::function<void (int)>& whenMatched)
        {
            struct stat info {};

            if (descriptor < 0 && (errno == ELOOP || errno == ENOTDIR))
                return Reading {};

            if (descriptor < 0 || ::fstat (descriptor, &info) != 0 || ::lseek (descriptor, 0, SEEK_SET) < 0)
                return Reading { {}, 0, errno != 0 ? errno : EIO };

            if (! S_ISREG (info.st_mode))
                return Reading {};

            errno = 0;
            const auto digest = descriptorDigest (descriptor, [] { return true; });
            const auto readError = digest.isEmpty() ? errno : 0;

            if (digest.isNotEmpty() && digest == expectedDigest)
                whenMatched (descriptor);

            return Reading { digest, (juce::int64) info.st_size, readError };
        }
    }

    DigestCheck checkFileDigestsBeneath (const std::vector<FileBeneath>& files, const juce::StringArray& expectedDigests,
                                         const MatchedFile& matched)
    {
        return checkEach ((int) files.size(), expectedDigests, [&] (int index)
        {
            const EntryBeneath opened { files[(size_t) index] };
            return readingOf (opened.get(), expectedDigests[index], [&] (int descriptor) { if (matched) matched (index, descriptor); });
        });
    }

    // The extraction folder is the run's own and private, every entry in it made by the run: each file is
    // opened by its whole path at once, never through a link at its name and never waiting.
    DigestCheck checkFileDigestsAt (int folderDescriptor, const juce::StringArray& paths, const juce::StringArray& expectedDigests)
    {
        return checkEach (paths.size(), expectedDigests, [&] (int index)
        {
            const FileDescriptor opened { ::openat (folderDescriptor, paths[index].toRawUTF8(),
                                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };
            return readingOf (opened.get(), expectedDigests[index], [] (int) {});
        });
    }
}
