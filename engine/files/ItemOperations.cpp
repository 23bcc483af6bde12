#include "engine/files/ItemOperations.h"

#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    bool isPresent (const juce::File& item)
    {
        return item.exists() || item.isSymbolicLink();
    }

    namespace
    {
        // The system's own rename that refuses an existing target; false with ENOTSUP or EINVAL where the
        // file system cannot do it.
        bool renameWithoutReplacing (const char* from, const char* to)
        {
           #if JUCE_LINUX
            return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
           #elif JUCE_MAC
            return ::renamex_np (from, to, RENAME_EXCL) == 0;
           #else
            errno = ENOTSUP;
            return false;
           #endif
        }

        // Removes one entry of an open folder and, when it is a folder, everything in it, each entry looked
        // at once and never through a link. Another user's entry stays where it is, and so does the folder
        // holding it.
        bool removeEntry (int folder, const char* name)
        {
            struct stat info {};

            if (::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT;

            if (! isOwnEntry (info))
                return false;

            if (! S_ISDIR (info.st_mode))
                return ::unlinkat (folder, name, 0) == 0 || errno == ENOENT;

            // The folder opened must be the one looked at: a link swapped in meanwhile is not opened, and a
            // folder swapped in is not emptied.
            FileDescriptor inside { openFolderAt (folder, name) };
            struct stat opened {};

            if (! inside.isOpen() || ::fstat (inside.get(), &opened) != 0
                || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
                return false;

            const auto emptied = removeContents (inside.get());
            return emptied && ::unlinkat (folder, name, AT_REMOVEDIR) == 0;
        }

    }

    bool removeContents (int folder)
    {
        auto removedAll = true;

        for (auto& name : entryNames (folder))
            removedAll = removeEntry (folder, name.c_str()) && removedAll;

        return removedAll;
    }

    namespace
    {
        bool removeOnce (const juce::File& item)
        {
            FileDescriptor parent { ::open (item.getParentDirectory().getFullPathName().toRawUTF8(),
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

            return parent.isOpen() ? removeEntry (parent.get(), item.getFileName().toRawUTF8()) : ! isPresent (item);
        }
    }

    bool moveItem (const juce::File& item, const juce::File& target)
    {
        const auto from = item.getFullPathName();
        const auto to = target.getFullPathName();

        if (renameWithoutReplacing (from.toRawUTF8(), to.toRawUTF8()))
            return true;

        if (errno != ENOTSUP && errno != EINVAL && errno != ENOSYS)
            return false;

        if (isPresent (target))
        {
            errno = EEXIST;
            return false;
        }

        return std::rename (from.toRawUTF8(), to.toRawUTF8()) == 0;
    }

    // A second pass takes what a passing failure left behind: a file that was busy for a moment, or one
    // that appeared while the folder was being emptied.
    bool removeItem (const juce::File& item)
    {
        return removeOnce (item) || removeOnce (item);
    }
}
