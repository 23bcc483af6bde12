/*
 * Replaces, reads and deletes small files so that each change is either fully on disk or reported
 * as failed. A replacement runs in a fixed order: write a new sibling, flush it, rename it over
 * the target, flush the folder. Renaming before the data is flushed could leave the target's name
 * on incomplete contents after a power cut. Cleanup finds leftover siblings by the same marker
 * that names them.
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
        // Shared by the temporary name and the cleanup pattern, so both change together; leftovers
        // under an older marker would no longer be found.
        constexpr const char* replacementMarker = ".writing-";

        SystemStep writeAll (int fileDescriptor, const char* data, size_t size, const juce::File& path)
        {
            while (size > 0)
            {
                const auto written = ::write (fileDescriptor, data, size);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written < 0)
                    return lastSystemError (path);

                // A write of zero bytes sets no errno, so an error is supplied here; without it
                // the loop could spin for ever.
                if (written == 0)
                    return SystemError { ENOSPC, path };

                // A write may be partial: if 4 of 10 bytes go out, the next round starts at byte 4
                // with 6 left.
                data += written;
                size -= (size_t) written;
            }

            return Done{};
        }

        // The text, on the disk, in a new file of this name.
        SystemStep writeNewFile (const juce::File& file, const juce::String& text)
        {
            // O_EXCL fails if the name already exists, so no existing entry is overwritten, and
            // mode 0600 gives group and others no access.
            FileDescriptor written { ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };

            if (! written.isOpen())
                return lastSystemError (file);

            const auto bytes = text.toStdString();

            if (auto all = writeAll (written.get(), bytes.data(), bytes.size(), file); ! all)
                return all;

            if (::fsync (written.get()) != 0)
                return lastSystemError (file);

            return written.close (file);
        }

        SystemStep renameOver (const juce::File& from, const juce::File& to)
        {
            if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
                return lastSystemError (to);

            return Done{};
        }
    }

    SystemStep replaceFileDurably (const juce::File& file, const juce::String& text)
    {
        // A sibling is in the target's folder, which lets rename swap it in as one step.
        const auto temporary = file.getSiblingFile (file.getFileName() + replacementMarker + juce::Uuid().toString());
        auto replaced = writeNewFile (temporary, text);

        if (replaced)
            replaced = renameOver (temporary, file);

        // The temporary name is the replacement's own business: a failure is told about the file.
        if (! replaced)
        {
            ::unlink (temporary.getFullPathName().toRawUTF8());
            // The number was stored when the call failed, so the unlink above cannot change it.
            return SystemError { replaced.failure().number, file };
        }

        // If this fails, the new contents are already in place, but their rename may not survive a
        // power cut.
        return flushToDisk (file.getParentDirectory());
    }

    std::optional<juce::String> readPrivateFile (const juce::File& file)
    {
        constexpr off_t largestPrivateFile = 16 * 1024 * 1024;

        FileDescriptor opened { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) };
        struct stat info {};

        // The checks use the opened descriptor, so they describe the very file that is read. Mode
        // 0600 passes; 0640 leaves 040 under the mask and is refused.
        if (! opened.isOpen() || ::fstat (opened.get(), &info) != 0 || ! S_ISREG (info.st_mode)
            || ! isOwnEntry (info) || (info.st_mode & 077) != 0 || info.st_size > largestPrivateFile)
            return std::nullopt;

        juce::MemoryBlock bytes ((size_t) info.st_size);

        // A single read must deliver the whole size; a shorter one yields nothing rather than
        // truncated text.
        if (::read (opened.get(), bytes.getData(), bytes.getSize()) != (ssize_t) bytes.getSize())
            return std::nullopt;

        return bytes.toString();
    }

    SystemStep removeFileDurably (const juce::File& file)
    {
        if (::unlink (file.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
            return lastSystemError (file);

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

            if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && isOwnEntry (info))
                removed = ::unlink (path.toRawUTF8()) == 0 || removed;
        }

        // Only tidying: a flush that fails leaves at worst a temporary file that the next run deletes.
        if (removed)
            juce::ignoreUnused (flushToDisk (folder));
    }
}
