#include "engine/files/FileDigest.h"

#include "engine/files/FileChunks.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"
#include "engine/common/ParallelTasks.h"
#include "engine/common/ProgressCount.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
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

        // A stream that breaks off midway still yields a well-formed digest of the bytes read so
        // far, so the stream's status decides whether it is returned.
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
        // Lists of different lengths fail before a file is read, which also keeps each index valid
        // in both.
        return files.size() == expectedDigests.size()
            && runTasksInParallel (files.size(), [&] (int index)
               {
                   const auto digest = fileDigest (files.getReference (index));
                   return digest.isNotEmpty() && digest == expectedDigests[index];
               });
    }

    namespace
    {
        // What reading one file for its digest gave: the digest (empty when the file differs without being
        // read, or the library could not hash it), the bytes it counts as progress, and what the system said
        // when it could not be read.
        struct Reading
        {
            juce::String digest;
            juce::int64 size = 0;
            std::optional<SystemError> unreadable;
        };

        DigestCheck checkEach (int count, const juce::StringArray& expectedDigests, const std::function<Reading (int)>& read)
        {
            if (count != expectedDigests.size())
                return DigestMismatch {};

            // A file that was read and differs fails with nothing unreadable.
            auto checked = runTasksInParallelReporting (count, [&] (int index) -> FallibleStep<std::optional<SystemError>>
            {
                const auto reading = read (index);
                countProgress (reading.size);

                if (reading.unreadable)
                    return reading.unreadable;

                if (reading.digest.isNotEmpty() && reading.digest == expectedDigests[index])
                    return Done{};

                return std::optional<SystemError>();
            });

            if (! checked)
                return DigestMismatch { checked.failure().index, checked.failure().cause };

            return Done{};
        }

        // A file that could not be opened: a link or anything but a folder on the way is a file that differs,
        // never read.
        Reading readingOfUnopened (const SystemError& refused)
        {
            if (refused.number == ELOOP || refused.number == ENOTDIR)
                return Reading {};

            return Reading { {}, 0, refused };
        }

        // What reading one opened file gives: anything but a regular file where a file belongs is a file that
        // differs, never read.
        Reading readingOf (int descriptor, const juce::String& expectedDigest, const std::function<void (int)>& whenMatched)
        {
            struct stat info {};

            if (::fstat (descriptor, &info) != 0 || ::lseek (descriptor, 0, SEEK_SET) < 0)
                return Reading { {}, 0, lastSystemError() };

            if (! S_ISREG (info.st_mode))
                return Reading {};

            const auto digest = descriptorDigest (descriptor, [] { return true; });

            if (! digest)
                return Reading { {}, (juce::int64) info.st_size, digest.failure() };

            if (digest->isNotEmpty() && *digest == expectedDigest)
                whenMatched (descriptor);

            return Reading { *digest, (juce::int64) info.st_size, std::nullopt };
        }
    }

    DigestCheck checkFileDigestsBeneath (const std::vector<FileBeneath>& files, const juce::StringArray& expectedDigests,
                                         const MatchedFile& matched)
    {
        return checkEach ((int) files.size(), expectedDigests, [&] (int index)
        {
            const auto opened = EntryBeneath::open (files[(size_t) index]);

            if (! opened)
                return readingOfUnopened (opened.failure());

            return readingOf (opened->get(), expectedDigests[index], [&] (int descriptor) { if (matched) matched (index, descriptor); });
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

            if (! opened.isOpen())
                return readingOfUnopened (lastSystemError());

            return readingOf (opened.get(), expectedDigests[index], [] (int) {});
        });
    }
}
