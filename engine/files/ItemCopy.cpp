#include "engine/files/ItemCopy.h"

#include "engine/files/DiskFlush.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        // Where the kernel cannot copy between these two files (an older kernel, some file systems, any
        // system but Linux), the data goes through a buffer instead.
        SystemStep copyThroughBuffer (int from, int to)
        {
            std::vector<char> buffer (1 << 18);

            for (;;)
            {
                auto got = ::read (from, buffer.data(), buffer.size());

                if (got == 0)
                    return Done{};

                if (got < 0)
                    return lastSystemError();

                for (ssize_t written = 0; written < got;)
                {
                    auto put = ::write (to, buffer.data() + written, (size_t) (got - written));

                    if (put < 0)
                        return lastSystemError();

                    if (put == 0)
                        return SystemError { ENOSPC, {} };

                    written += put;
                }
            }
        }

        SystemStep copyData (int from, int to, off_t size)
        {
           #if JUCE_LINUX
            for (off_t copied = 0; copied < size;)
            {
                auto moved = ::copy_file_range (from, nullptr, to, nullptr, (size_t) (size - copied), 0);

                if (moved < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                    return copyThroughBuffer (from, to);

                if (moved < 0)
                    return lastSystemError();

                // The source ended before its size: it changed meanwhile.
                if (moved == 0)
                    return SystemError { EIO, {} };

                copied += moved;
            }

            return Done{};
           #else
            juce::ignoreUnused (size);
            return copyThroughBuffer (from, to);
           #endif
        }

        // Gives an open copy its mode. Where the file system cannot store modes (exFAT, some FUSE file
        // systems) and refuses, the mode it shows does, as long as it lets everyone read, and run what
        // must run.
        SystemStep setMode (int fileDescriptor, mode_t mode)
        {
            if (::fchmod (fileDescriptor, mode) == 0)
                return Done{};

            const auto refused = lastSystemError();
            struct stat info {};

            if (::fstat (fileDescriptor, &info) == 0 && (info.st_mode & mode & 0555) == (mode & 0555))
                return Done{};

            return refused;
        }

        // One entry of a source folder and where its copy goes, both folders open; the item's own copy is
        // named otherwise than its source, the entries inside it alike.
        struct Entry
        {
            int sourceFolder;
            // Borrowed, like the descriptors: whoever builds an Entry keeps the names alive and
            // the folders open until copyEntry returns.
            const char* sourceName;
            int targetFolder;
            const char* targetName;
            juce::String pathInItem;
        };

        using Copy = SystemFallible<FileDescriptor>;

        Copy copyEntry (const Entry& entry, const juce::String& executable);

        Copy copyFile (const Entry& entry, const juce::String& executable)
        {
            FileDescriptor from { ::openat (entry.sourceFolder, entry.sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) };
            struct stat info {};

            if (! from.isOpen() || ::fstat (from.get(), &info) != 0)
                return lastSystemError();

            if (! S_ISREG (info.st_mode))
                return SystemError { EINVAL, {} };

            FileDescriptor to { ::openat (entry.targetFolder, entry.targetName,
                                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };
            const auto isExecutable = executable.isNotEmpty() && entry.pathInItem == executable;
            const auto mode = isExecutable ? installedExecutableMode : installedFileMode;

            if (! to.isOpen())
                return lastSystemError();

            if (auto copied = copyData (from.get(), to.get(), info.st_size); ! copied)
                return copied.failure();

            if (auto given = setMode (to.get(), (mode_t) mode); ! given)
                return given.failure();

            startWriteBack (to.get());
            return to;
        }

        // The folder made must be the run's own: another user who put a folder of theirs at its name between
        // the make and the open gets nothing copied into it.
        Copy copyFolder (const Entry& entry, const juce::String& executable)
        {
            auto from = openFolderAt (entry.sourceFolder, entry.sourceName);

            if (! from)
                return from.failure();

            if (::mkdirat (entry.targetFolder, entry.targetName, 0700) != 0)
                return lastSystemError();

            auto to = openFolderAt (entry.targetFolder, entry.targetName);
            struct stat made {};

            if (! to)
                return to.failure();

            if (::fstat (to->get(), &made) != 0)
                return lastSystemError();

            if (! isOwnEntry (made))
                return SystemError { EPERM, {} };

            for (auto& name : entryNames (from->get()))
            {
                const auto pathInItem = entry.pathInItem.isEmpty() ? juce::String (name) : entry.pathInItem + "/" + name;
                auto copied = copyEntry ({ from->get(), name.c_str(), to->get(), name.c_str(), pathInItem }, executable);

                if (! copied)
                    return copied;

                // Closing reports the write errors that a file system keeps until then.
                if (auto closed = copied->close(); ! closed)
                    return closed.failure();
            }

            if (auto given = setMode (to->get(), installedFolderMode); ! given)
                return given.failure();

            return std::move (*to);
        }

        Copy copyEntry (const Entry& entry, const juce::String& executable)
        {
            struct stat info {};

            if (::fstatat (entry.sourceFolder, entry.sourceName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return lastSystemError();

            if (S_ISDIR (info.st_mode))
                return copyFolder (entry, executable);

            if (! S_ISREG (info.st_mode))
                return SystemError { EINVAL, {} };

            return copyFile (entry, executable);
        }
    }

    SystemFallible<FileDescriptor> copyItem (int sourceFolder, const juce::String& sourcePath, int targetFolder,
                                             const juce::String& targetName, const juce::String& executable)
    {
        const auto sourceParentPath = sourcePath.containsChar ('/') ? sourcePath.upToLastOccurrenceOf ("/", false, false) : juce::String();
        const auto sourceName = sourcePath.fromLastOccurrenceOf ("/", false, false);
        const FileDescriptor sourceParent { ::openat (sourceFolder, sourceParentPath.isEmpty() ? "." : sourceParentPath.toRawUTF8(),
                                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

        if (! sourceParent.isOpen())
            return lastSystemError();

        return copyEntry ({ sourceParent.get(), sourceName.toRawUTF8(), targetFolder, targetName.toRawUTF8(), {} }, executable);
    }
}
