#include "engine/files/FolderEntries.h"

#include "engine/files/FileDescriptor.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace nativeInstaller
{
    bool isOwnEntry (const struct stat& info) noexcept
    {
        return info.st_uid == ::geteuid();
    }

    std::vector<std::string> entryNames (int folderDescriptor)
    {
        std::vector<std::string> names;
        const auto reading = ::dup (folderDescriptor);

        if (reading < 0)
            return names;

        auto* folder = ::fdopendir (reading);

        if (folder == nullptr)
        {
            ::close (reading);
            return names;
        }

        ::rewinddir (folder);

        while (auto* entry = ::readdir (folder))
        {
            const std::string name { entry->d_name };

            if (name != "." && name != "..")
                names.push_back (name);
        }

        ::closedir (folder);
        return names;
    }

    int openFolderAt (int folderDescriptor, const char* name)
    {
        return ::openat (folderDescriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    bool isMountPoint (int folderDescriptor, const char* name, const struct stat& info)
    {
        struct stat folder {};

        if (::fstat (folderDescriptor, &folder) == 0 && folder.st_dev != info.st_dev)
            return true;

        // A bind mount keeps the device of the file system it shows; the system marks its root.
       #if JUCE_LINUX
        struct statx marks {};
        return ::statx (folderDescriptor, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &marks) == 0
            && (marks.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (marks.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
       #else
        juce::ignoreUnused (name);
        return false;
       #endif
    }

    int openBeneath (int folderDescriptor, const juce::String& relativePath)
    {
        const auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
        FileDescriptor inner;

        if (parts.isEmpty())
        {
            errno = ENOENT;
            return -1;
        }

        for (int i = 0; i < parts.size() - 1; ++i)
        {
            inner = FileDescriptor { openFolderAt (inner.isOpen() ? inner.get() : folderDescriptor, parts[i].toRawUTF8()) };

            if (! inner.isOpen())
                return -1;
        }

        return ::openat (inner.isOpen() ? inner.get() : folderDescriptor, parts[parts.size() - 1].toRawUTF8(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }

    namespace
    {
        bool addEntriesBeneath (int folderDescriptor, const juce::String& prefix, juce::StringArray& paths)
        {
            for (auto& name : entryNames (folderDescriptor))
            {
                const auto path = prefix + juce::String::fromUTF8 (name.c_str());
                struct stat info {};
                paths.add (path);

                if (::fstatat (folderDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return false;

                if (! S_ISDIR (info.st_mode))
                    continue;

                const FileDescriptor inner { openFolderAt (folderDescriptor, name.c_str()) };

                if (! inner.isOpen() || ! addEntriesBeneath (inner.get(), path + "/", paths))
                    return false;
            }

            return true;
        }
    }

    std::optional<juce::StringArray> entriesBeneath (int folderDescriptor)
    {
        juce::StringArray paths { juce::String() };

        if (! addEntriesBeneath (folderDescriptor, {}, paths))
            return std::nullopt;

        return paths;
    }

    bool createFoldersAt (int folderDescriptor, const juce::String& relativePath, mode_t mode)
    {
        juce::String path;

        for (auto& part : juce::StringArray::fromTokens (relativePath, "/", {}))
        {
            path += (path.isEmpty() ? "" : "/") + part;
            struct stat info {};

            if (::mkdirat (folderDescriptor, path.toRawUTF8(), mode) != 0)
            {
                if (errno != EEXIST || ::fstatat (folderDescriptor, path.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return false;

                if (! S_ISDIR (info.st_mode))
                {
                    errno = ENOTDIR;
                    return false;
                }

                continue;
            }

            // The umask may have taken bits away; nobody else can have opened the folder without them.
            FileDescriptor created { ::openat (folderDescriptor, path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

            if (! created.isOpen() || ::fchmod (created.get(), mode) != 0)
                return false;
        }

        return true;
    }

    namespace
    {
        // How many links one path may lead through, as the system counts them.
        constexpr int maximumLinks = 32;

        bool isTrustedLink (const struct stat& info) noexcept
        {
            return info.st_uid == 0 || isOwnEntry (info);
        }

        // A walk from "/": the folder reached, held open, and its path, links resolved.
        struct Walk
        {
            FileDescriptor folder;
            juce::String path;
            int linksLeft = maximumLinks;
        };

        bool descend (Walk& walk, const juce::String& path, std::optional<mode_t> mode, juce::Array<juce::File>* made);

        // Goes to a path from "/" again, making nothing on the way.
        bool startAtRoot (Walk& walk, const juce::String& path)
        {
            walk.folder = FileDescriptor { ::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
            walk.path = {};
            return walk.folder.isOpen() && descend (walk, path, std::nullopt, nullptr);
        }

        // Makes a missing folder and opens it at once: it must then be the run's own.
        bool makeAndEnter (Walk& walk, const juce::String& name, mode_t mode, juce::Array<juce::File>& made)
        {
            if (::mkdirat (walk.folder.get(), name.toRawUTF8(), mode) != 0)
                return false;

            FileDescriptor created { openFolderAt (walk.folder.get(), name.toRawUTF8()) };
            struct stat info {};

            if (! created.isOpen() || ::fstat (created.get(), &info) != 0)
                return false;

            // The umask may have taken bits away; nobody else can have opened the folder without them.
            if (! isOwnEntry (info) || ::fchmod (created.get(), mode) != 0)
                return errno = EPERM, false;

            walk.path += "/" + name;
            walk.folder = std::move (created);
            made.add (juce::File (walk.path));
            return true;
        }

        // Follows a trusted link: what it leads to must be there, and is reached from "/" in turn.
        bool followLink (Walk& walk, const juce::String& name)
        {
            char target[4096];
            const auto length = ::readlinkat (walk.folder.get(), name.toRawUTF8(), target, sizeof (target));

            if (length <= 0 || (size_t) length >= sizeof (target) || --walk.linksLeft < 0)
                return errno = ELOOP, false;

            const auto text = juce::String::fromUTF8 (target, (int) length);
            return startAtRoot (walk, text.startsWithChar ('/') ? text : walk.path + "/" + text);
        }

        bool enter (Walk& walk, const juce::String& name, std::optional<mode_t> mode, juce::Array<juce::File>* made)
        {
            if (name.isEmpty() || name == ".")
                return true;

            if (name == "..")
                return startAtRoot (walk, walk.path.upToLastOccurrenceOf ("/", false, false));

            struct stat info {};

            // What another program made at the name meanwhile is looked at as if it had been there.
            if (::fstatat (walk.folder.get(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT && mode
                    && (makeAndEnter (walk, name, *mode, *made) || (errno == EEXIST && enter (walk, name, std::nullopt, made)));

            if (S_ISLNK (info.st_mode))
                return isTrustedLink (info) ? followLink (walk, name) : (errno = ELOOP, false);

            FileDescriptor next { openFolderAt (walk.folder.get(), name.toRawUTF8()) };
            struct stat opened {};

            if (! next.isOpen() || ::fstat (next.get(), &opened) != 0)
                return false;

            // The folder opened must be the one looked at.
            if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
                return errno = ELOOP, false;

            walk.path += "/" + name;
            walk.folder = std::move (next);
            return true;
        }

        bool descend (Walk& walk, const juce::String& path, std::optional<mode_t> mode, juce::Array<juce::File>* made)
        {
            for (auto& name : juce::StringArray::fromTokens (path, "/", {}))
                if (! enter (walk, name, mode, made))
                    return false;

            return true;
        }
    }

    FileDescriptor openFolderFromRoot (const juce::File& folder, mode_t mode, juce::Array<juce::File>& made)
    {
        Walk walk;
        walk.folder = FileDescriptor { ::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

        if (! walk.folder.isOpen() || ! descend (walk, folder.getFullPathName(), mode, &made))
            return FileDescriptor {};

        return std::move (walk.folder);
    }

    FileDescriptor openExistingFolderFromRoot (const juce::File& folder)
    {
        Walk walk;

        if (! startAtRoot (walk, folder.getFullPathName()))
            return FileDescriptor {};

        return std::move (walk.folder);
    }

    bool isSameEntry (int descriptor, int otherDescriptor)
    {
        struct stat one {}, other {};
        return ::fstat (descriptor, &one) == 0 && ::fstat (otherDescriptor, &other) == 0
            && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    }

    bool createFolders (const juce::File& folder, mode_t mode, juce::Array<juce::File>& made)
    {
        if (folder.isDirectory())
            return true;

        if (folder.getParentDirectory() == folder || ! createFolders (folder.getParentDirectory(), mode, made))
            return false;

        const auto path = folder.getFullPathName();

        if (::mkdir (path.toRawUTF8(), mode) != 0)
            return errno == EEXIST && folder.isDirectory();

        made.add (folder);

        // The umask may have taken bits away; nobody else can have opened the folder without them.
        FileDescriptor created { ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
        return created.isOpen() && ::fchmod (created.get(), mode) == 0;
    }

    void removeFoldersLeftEmpty (const juce::Array<juce::File>& made)
    {
        for (int i = made.size(); --i >= 0;)
            ::rmdir (made.getReference (i).getFullPathName().toRawUTF8());
    }
}
