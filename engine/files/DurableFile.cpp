/*
 * Replaces, reads and deletes small files so that a change reported as done is on disk. A
 * replacement is written to a uniquely named sibling, synced, closed and renamed over the target
 * before the folder is flushed; in that order the final name never points at data that is not yet
 * written. The clean-up recognises leftovers by the marker in the sibling's name.
 */
#include "engine/files/DurableFile.h"

#include "engine/files/DiskFlush.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        constexpr const char* replacementMarker = ".writing-";

        bool writeAll (int fileDescriptor, const char* data, size_t size)
        {
            // write may take less than it was given: if 4 of 10 bytes go out, data moves on by 4
            // and 6 remain. An interrupted call is repeated, while a result of 0 counts as failure
            // so that the loop cannot spin.
            while (size > 0)
            {
                const auto written = ::write (fileDescriptor, data, size);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                    return false;

                data += written;
                size -= (size_t) written;
            }

            return true;
        }
    }

    bool replaceFileDurably (const juce::File& file, const juce::String& text)
    {
        const auto temporary = file.getSiblingFile (file.getFileName() + replacementMarker + juce::Uuid().toString());
        // Points into the path that `temporary` holds, so it is valid only while that object
        // lives.
        const auto temporaryPath = temporary.getFullPathName().toRawUTF8();

        FileDescriptor written { ::open (temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };

        if (! written.isOpen())
            return false;

        const auto bytes = text.toStdString();
        // The close belongs to the condition because it can still report a write error, which must
        // be known before the rename gives up the old contents.
        const auto ok = writeAll (written.get(), bytes.data(), bytes.size()) && ::fsync (written.get()) == 0 && written.close();

        if (! ok || std::rename (temporaryPath, file.getFullPathName().toRawUTF8()) != 0)
        {
            const auto error = errno;
            ::unlink (temporaryPath);
            errno = error;
            return false;
        }

        // False here means that the new text is already in place but its folder entry could not be
        // flushed.
        return flushToDisk (file.getParentDirectory());
    }

    std::optional<juce::String> readPrivateFile (const juce::File& file)
    {
        constexpr off_t largestPrivateFile = 16 * 1024 * 1024;

        FileDescriptor opened { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) };
        struct stat info {};

        // These checks look at the opened descriptor, so they concern the very file that is read
        // below. Mode 0600 passes; 0640 does not, since 0640 & 077 is 040.
        if (! opened.isOpen() || ::fstat (opened.get(), &info) != 0 || ! S_ISREG (info.st_mode)
            || ! isOwnEntry (info) || (info.st_mode & 077) != 0 || info.st_size > largestPrivateFile)
            return std::nullopt;

        juce::MemoryBlock bytes ((size_t) info.st_size);

        if (::read (opened.get(), bytes.getData(), bytes.getSize()) != (ssize_t) bytes.getSize())
            return std::nullopt;

        return bytes.toString();
    }

    bool removeFileDurably (const juce::File& file)
    {
        // A missing file still leads to the folder flush, so an earlier deletion that had not
        // reached the disk becomes durable too.
        if (::unlink (file.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
            return false;

        return flushToDisk (file.getParentDirectory());
    }

    void removeUnfinishedReplacements (const juce::File& folder)
    {
        auto removed = false;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + replacementMarker + "*",
                                                                 juce::File::findFiles, juce::File::FollowSymlinks::no))
        {
            const auto path = entry.getFile().getFullPathName();
            struct stat info {};

            // unlink stands left of || so that it runs for each match, even after an earlier one
            // has set `removed`.
            if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && isOwnEntry (info))
                removed = ::unlink (path.toRawUTF8()) == 0 || removed;
        }

        if (removed)
            flushToDisk (folder);
    }
}
