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
}
