#include "engine/files/ItemOperations.h"

#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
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
        // The system's own rename that refuses an existing target; ENOTSUP or EINVAL where the file system
        // cannot do it.
        SystemStep renameWithoutReplacing (int fromFolder, const char* from, int toFolder, const char* to)
        {
           #if JUCE_LINUX
            const auto renamed = ::renameat2 (fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0;
           #elif JUCE_MAC
            const auto renamed = ::renameatx_np (fromFolder, from, toFolder, to, RENAME_EXCL) == 0;
           #else
            juce::ignoreUnused (fromFolder, from, toFolder, to);
            return SystemError { ENOTSUP, {} };
           #endif

            if (! renamed)
                return lastSystemError();

            return Done{};
        }

        // One deletion: the file system it stays on, and its first failure, with the path of the folder it
        // happened in.
        class Deletion
        {
        public:
            explicit Deletion (dev_t fileSystem) : device (fileSystem) {}

            bool failed (int systemError, const std::string& folder, bool othersEntry = false)
            {
                if (! first)
                    first = DeletionFailure { { systemError, juce::File (juce::String::fromUTF8 (folder.data(), (int) folder.size())) },
                                              othersEntry };

                return false;
            }

            // An entry that is not the user's to delete: another user's, or one swapped in meanwhile.
            bool notOurs (const std::string& folder)
            {
                return failed (EPERM, folder, true);
            }

            // What came of the deletion, once it removed all (or did not).
            DeletionStep ended (bool removedAll) const
            {
                if (removedAll)
                    return Done{};

                return first.value_or (DeletionFailure {});
            }

            const dev_t device;

        private:
            std::optional<DeletionFailure> first;
        };

        bool removeEntry (int folder, const std::string& folderPath, const char* name, Deletion& note,
                          const EntryIdentity* expected);

        bool removeContents (int folder, const std::string& folderPath, Deletion& note)
        {
            auto removedAll = true;

            for (auto& name : entryNames (folder))
                removedAll = removeEntry (folder, folderPath, name.c_str(), note, nullptr) && removedAll;

            return removedAll;
        }

        // Removes one entry of an open folder and, when it is a folder, everything in it, each entry looked
        // at once and never through a link. Another user's entry stays where it is, and so does the folder
        // holding it; so does whatever is mounted inside, and, when an identity is expected, an entry that
        // is not that one. Each failure is noted, with its error number, as the call makes it.
        bool removeEntry (int folder, const std::string& folderPath, const char* name, Deletion& note,
                          const EntryIdentity* expected)
        {
            struct stat info {};

            if (::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT || note.failed (errno, folderPath);

            if (expected != nullptr && ! (EntryIdentity { (juce::int64) info.st_dev, (juce::int64) info.st_ino } == *expected))
                return note.failed (EEXIST, folderPath);

            if (! isOwnEntry (info))
                return note.notOurs (folderPath);

            // What is mounted inside is the user's, whatever its device.
            if (info.st_dev != note.device || isMountPoint (folder, name, info))
                return note.notOurs (folderPath);

            if (! S_ISDIR (info.st_mode))
                return ::unlinkat (folder, name, 0) == 0 || errno == ENOENT || note.failed (errno, folderPath);

            // The folder opened must be the one looked at: a link swapped in meanwhile is not opened, and a
            // folder swapped in is not emptied.
            const auto path = folderPath + "/" + name;
            const auto inside = openFolderAt (folder, name);
            struct stat opened {};

            if (! inside)
                return note.failed (inside.failure().number, path);

            if (::fstat (inside->get(), &opened) != 0)
                return note.failed (errno, path);

            if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
                return note.notOurs (path);

            const auto emptied = removeContents (inside->get(), path, note);
            return emptied && (::unlinkat (folder, name, AT_REMOVEDIR) == 0 || note.failed (errno, folderPath));
        }

        dev_t fileSystemOf (int folder)
        {
            struct stat info {};
            return ::fstat (folder, &info) == 0 ? info.st_dev : 0;
        }
    }

    DeletionStep removeContents (int folder)
    {
        Deletion note { fileSystemOf (folder) };
        return note.ended (removeContents (folder, {}, note));
    }

    namespace
    {
        DeletionStep removeOnce (const juce::File& item)
        {
            const auto folderPath = item.getParentDirectory().getFullPathName().toStdString();
            FileDescriptor parent { ::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

            if (! parent.isOpen())
            {
                const auto refused = lastSystemError();
                Deletion note { 0 };
                return note.ended (! isPresent (item) || note.failed (refused.number, folderPath));
            }

            Deletion note { fileSystemOf (parent.get()) };
            return note.ended (removeEntry (parent.get(), folderPath, item.getFileName().toRawUTF8(), note, nullptr));
        }

        // Where the file system cannot refuse an existing target itself, the look before the rename does.
        SystemStep moveWithoutReplacing (int fromFolder, const char* from, int toFolder, const char* to)
        {
            auto renamed = renameWithoutReplacing (fromFolder, from, toFolder, to);

            if (renamed)
                return renamed;

            if (const auto number = renamed.failure().number; number != ENOTSUP && number != EINVAL && number != ENOSYS)
                return renamed;

            struct stat info {};

            if (::fstatat (toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0)
                return SystemError { EEXIST, {} };

            if (::renameat (fromFolder, from, toFolder, to) != 0)
                return lastSystemError();

            return Done{};
        }
    }

    SystemStep moveItem (const juce::File& item, const juce::File& target)
    {
        auto moved = moveWithoutReplacing (AT_FDCWD, item.getFullPathName().toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8());

        if (! moved)
            moved.failure().path = target;

        return moved;
    }

    SystemStep moveEntry (int folderDescriptor, const juce::String& name, const juce::String& target)
    {
        return moveEntryTo (folderDescriptor, name, folderDescriptor, target);
    }

    SystemStep moveEntryTo (int folderDescriptor, const juce::String& name, int targetFolderDescriptor, const juce::String& target)
    {
        return moveWithoutReplacing (folderDescriptor, name.toRawUTF8(), targetFolderDescriptor, target.toRawUTF8());
    }

    DeletionStep removeEntryIn (int folderDescriptor, const juce::String& name, EntryIdentity expected)
    {
        const auto removeOnce = [&]
        {
            Deletion note { fileSystemOf (folderDescriptor) };
            return note.ended (removeEntry (folderDescriptor, {}, name.toRawUTF8(), note, &expected));
        };

        // A second pass takes what a passing failure left behind.
        if (auto removed = removeOnce())
            return removed;

        return removeOnce();
    }

    EntryIdentity identityOfStatus (const struct stat& info)
    {
        return { (juce::int64) info.st_dev, (juce::int64) info.st_ino };
    }

    std::optional<EntryIdentity> identityIn (int folderDescriptor, const juce::String& name)
    {
        struct stat info {};

        if (::fstatat (folderDescriptor, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;

        return EntryIdentity { (juce::int64) info.st_dev, (juce::int64) info.st_ino };
    }

    std::optional<EntryIdentity> identityOfHeld (int descriptor)
    {
        struct stat info {};

        if (::fstat (descriptor, &info) != 0)
            return std::nullopt;

        return EntryIdentity { (juce::int64) info.st_dev, (juce::int64) info.st_ino };
    }

    // A second pass takes what a passing failure left behind: a file that was busy for a moment, or one
    // that appeared while the folder was being emptied.
    DeletionStep removeItem (const juce::File& item)
    {
        if (auto removed = removeOnce (item))
            return removed;

        return removeOnce (item);
    }
}
