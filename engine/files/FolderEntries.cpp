/*
 * Lists, opens and makes folders relative to open descriptors, checking what stands at a name
 * before going into it. The walk from "/" keeps its state in one Walk: the folder reached, its
 * resolved path and the links still allowed. descend splits a path and hands each name to enter,
 * which steps into a folder, makes a missing one, or restarts at "/" for a link or "..", coming
 * back to descend. Folders made are recorded outermost first, the order that
 * removeFoldersLeftEmpty relies on when it goes backwards.
 */
#include "engine/files/FolderEntries.h"

#include "engine/files/FileDescriptor.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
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
        // closedir closes the descriptor it was given, so the listing works on a duplicate and the
        // caller's stays open. Both share one read offset, which is why the listing is rewound
        // first: an earlier listing would have left it at the end.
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
            // Copied at once, as the next readdir may overwrite the entry.
            const std::string name { entry->d_name };

            if (name != "." && name != "..")
                names.push_back (name);
        }

        ::closedir (folder);
        return names;
    }

    SystemFallible<FileDescriptor> openFolderAt (int folderDescriptor, const char* name)
    {
        FileDescriptor opened { ::openat (folderDescriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

        if (! opened.isOpen())
            return lastSystemError();

        return opened;
    }

    // The info must be that of the entry itself, taken without following a link. A device other
    // than the folder's settles it; the same device proves nothing, so Linux is asked further.
    bool isMountPoint (int folderDescriptor, const char* name, const struct stat& info)
    {
        struct stat folder {};

        if (::fstat (folderDescriptor, &folder) == 0 && folder.st_dev != info.st_dev)
            return true;

        // A bind mount keeps the device of the file system it shows; the system marks its root.
       #if JUCE_LINUX
        struct statx marks {};
        // The mask tells whether the kernel reports this attribute at all; without that bit, a
        // clear attribute would say nothing. AT_NO_AUTOMOUNT keeps the question itself from
        // mounting something.
        return ::statx (folderDescriptor, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &marks) == 0
            && (marks.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (marks.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
       #else
        juce::ignoreUnused (name);
        return false;
       #endif
    }

    // For "a/b/c", "a" and "b" are opened as folders, each inside the one before, and "c" as an
    // entry of any type. The caller's descriptor is only the starting point and is not closed
    // here.
    SystemFallible<FileDescriptor> openBeneath (int folderDescriptor, const juce::String& relativePath)
    {
        const auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
        FileDescriptor inner;

        // An empty path yields no parts, and the last part is indexed below.
        if (parts.isEmpty())
            return SystemError { ENOENT, {} };

        for (int i = 0; i < parts.size() - 1; ++i)
        {
            auto next = openFolderAt (inner.isOpen() ? inner.get() : folderDescriptor, parts[i].toRawUTF8());

            if (! next)
                return next.failure();

            inner = std::move (*next);
        }

        // O_NOCTTY keeps a terminal found at the name from becoming the process's controlling
        // terminal.
        FileDescriptor entry { ::openat (inner.isOpen() ? inner.get() : folderDescriptor, parts[parts.size() - 1].toRawUTF8(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };

        if (! entry.isOpen())
            return lastSystemError();

        return entry;
    }

    SystemFallible<EntryBeneath> EntryBeneath::open (const FileBeneath& place)
    {
        // Nothing is opened here, so the result borrows the held descriptor and is valid only
        // while its holder keeps it open.
        if (place.path.isEmpty())
            return EntryBeneath { {}, place.descriptor };

        auto opened = openBeneath (place.descriptor, place.path);

        if (! opened)
            return opened.failure();

        // Read before the move, which takes the descriptor out of opened.
        const auto descriptor = opened->get();
        return EntryBeneath { std::move (*opened), descriptor };
    }

    namespace
    {
        // Goes depth first: a folder "a" holding "x", next to a file "b", gives "a", "a/x", "b" if
        // the system lists "a" first. One descriptor stays open for each level being walked.
        SystemStep addEntriesBeneath (int folderDescriptor, const juce::String& prefix, juce::StringArray& paths)
        {
            for (auto& name : entryNames (folderDescriptor))
            {
                const auto path = prefix + juce::String::fromUTF8 (name.c_str());
                struct stat info {};
                paths.add (path);

                // A link is looked at itself, so one that leads to a folder is listed but not
                // entered.
                if (::fstatat (folderDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return lastSystemError();

                if (! S_ISDIR (info.st_mode))
                    continue;

                const auto inner = openFolderAt (folderDescriptor, name.c_str());

                if (! inner)
                    return inner.failure();

                if (auto added = addEntriesBeneath (inner->get(), path + "/", paths); ! added)
                    return added;
            }

            return Done{};
        }
    }

    SystemFallible<juce::StringArray> entriesBeneath (int folderDescriptor)
    {
        // Starts with one empty string, the entry for the folder itself, and not with an empty
        // array.
        juce::StringArray paths { juce::String() };

        if (auto added = addEntriesBeneath (folderDescriptor, {}, paths); ! added)
            return added.failure();

        return paths;
    }

    SystemStep createFoldersAt (int folderDescriptor, const juce::String& relativePath, mode_t mode)
    {
        juce::String path;

        for (auto& part : juce::StringArray::fromTokens (relativePath, "/", {}))
        {
            // The path grows by one part each round, "a" and then "a/b", always relative to the
            // same held folder.
            path += (path.isEmpty() ? "" : "/") + part;
            struct stat info {};

            if (::mkdirat (folderDescriptor, path.toRawUTF8(), mode) != 0)
            {
                if (errno != EEXIST)
                    return lastSystemError();

                // With the link itself looked at, a link to a folder in the last place also ends
                // in ENOTDIR.
                if (::fstatat (folderDescriptor, path.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return lastSystemError();

                if (! S_ISDIR (info.st_mode))
                    return SystemError { ENOTDIR, {} };

                // A folder that was there already keeps its mode; only those made here are given
                // one.
                continue;
            }

            // The umask may have taken bits away; nobody else can have opened the folder without them.
            FileDescriptor created { ::openat (folderDescriptor, path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

            if (! created.isOpen() || ::fchmod (created.get(), mode) != 0)
                return lastSystemError();
        }

        return Done{};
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
            // Counts over the whole walk, as openRoot leaves it alone when a link restarts the
            // walk. The 32nd link is still followed and the 33rd gives ELOOP, which also ends
            // links that lead in a circle.
            int linksLeft = maximumLinks;
        };

        // A failed step of the walk, about the folder it was asked to reach.
        SystemStep walkRefused (int number)
        {
            return SystemError { number, {} };
        }

        // Declared early because the steps call each other in a circle: descend, enter,
        // followLink, startAtRoot and descend again.
        SystemStep descend (Walk& walk, const juce::String& path, std::optional<mode_t> mode, juce::Array<juce::File>* made);

        SystemStep openRoot (Walk& walk)
        {
            walk.folder = FileDescriptor { ::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
            // The root is the empty path, so that adding "/" and a name gives "/usr" and not
            // "//usr".
            walk.path = {};
            return walk.folder.isOpen() ? SystemStep (Done{}) : SystemStep (lastSystemError());
        }

        // Goes to a path from "/" again, making nothing on the way.
        SystemStep startAtRoot (Walk& walk, const juce::String& path)
        {
            if (auto opened = openRoot (walk); ! opened)
                return opened;

            return descend (walk, path, std::nullopt, nullptr);
        }

        // Makes a missing folder and opens it at once: it must then be the run's own.
        SystemStep makeAndEnter (Walk& walk, const juce::String& name, mode_t mode, juce::Array<juce::File>& made)
        {
            if (::mkdirat (walk.folder.get(), name.toRawUTF8(), mode) != 0)
                return lastSystemError();

            // openFolderAt refuses a link put at the name after the make, and the owner check
            // below refuses another user's folder.
            auto created = openFolderAt (walk.folder.get(), name.toRawUTF8());
            struct stat info {};

            if (! created)
                return created.failure();

            if (::fstat (created->get(), &info) != 0)
                return lastSystemError();

            // The umask may have taken bits away; nobody else can have opened the folder without them.
            if (! isOwnEntry (info) || ::fchmod (created->get(), mode) != 0)
                return walkRefused (EPERM);

            walk.path += "/" + name;
            walk.folder = std::move (*created);
            made.add (juce::File (walk.path));
            return Done{};
        }

        // Follows a trusted link: what it leads to must be there, and is reached from "/" in turn.
        SystemStep followLink (Walk& walk, const juce::String& name)
        {
            char target[4096];
            const auto length = ::readlinkat (walk.folder.get(), name.toRawUTF8(), target, sizeof (target));

            // A result that fills the buffer may have been cut short, so it is refused rather than
            // followed to a wrong place.
            if (length <= 0 || (size_t) length >= sizeof (target) || --walk.linksLeft < 0)
                return walkRefused (ELOOP);

            const auto text = juce::String::fromUTF8 (target, (int) length);
            // A relative target counts from the folder that holds the link: "../lib" found in
            // "/opt/x" becomes "/opt/x/../lib". The restarted walk makes nothing; once it is back,
            // descend goes on with the remaining names and its own mode.
            return startAtRoot (walk, text.startsWithChar ('/') ? text : walk.path + "/" + text);
        }

        SystemStep enter (Walk& walk, const juce::String& name, std::optional<mode_t> mode, juce::Array<juce::File>* made);

        // A name that could not be looked at: a missing folder is made when the walk makes them, and what
        // another program made at the name meanwhile is looked at as if it had been there.
        SystemStep makeMissing (Walk& walk, const juce::String& name, const SystemError& lookedAt, std::optional<mode_t> mode,
                                juce::Array<juce::File>* made)
        {
            if (lookedAt.number != ENOENT || ! mode)
                return lookedAt;

            // A mode always comes with a list, as openFolderFromRoot passes both and startAtRoot
            // neither, so made is not null here.
            auto madeThere = makeAndEnter (walk, name, *mode, *made);

            // The second look has no mode, so if the name has vanished again it fails with ENOENT
            // instead of trying to make it over and over.
            if (! madeThere && madeThere.failure().number == EEXIST)
                return enter (walk, name, std::nullopt, made);

            return madeThere;
        }

        SystemStep enter (Walk& walk, const juce::String& name, std::optional<mode_t> mode, juce::Array<juce::File>* made)
        {
            // Splitting "/a//b" gives "", "a", "" and "b"; the empty names stand for no step.
            if (name.isEmpty() || name == ".")
                return Done{};

            // The parent is taken from the resolved path and walked to anew: from "/a/b" to "/a".
            // At the root the path is empty and stays so, which leaves ".." at "/".
            if (name == "..")
                return startAtRoot (walk, walk.path.upToLastOccurrenceOf ("/", false, false));

            struct stat info {};

            if (::fstatat (walk.folder.get(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return makeMissing (walk, name, lastSystemError(), mode, made);

            // The owner checked is that of the link, not of what it leads to.
            if (S_ISLNK (info.st_mode))
                return isTrustedLink (info) ? followLink (walk, name) : walkRefused (ELOOP);

            auto next = openFolderAt (walk.folder.get(), name.toRawUTF8());
            struct stat opened {};

            if (! next)
                return next.failure();

            if (::fstat (next->get(), &opened) != 0)
                return lastSystemError();

            // The folder opened must be the one looked at.
            if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
                return walkRefused (ELOOP);

            walk.path += "/" + name;
            walk.folder = std::move (*next);
            return Done{};
        }

        SystemStep descend (Walk& walk, const juce::String& path, std::optional<mode_t> mode, juce::Array<juce::File>* made)
        {
            for (auto& name : juce::StringArray::fromTokens (path, "/", {}))
                if (auto entered = enter (walk, name, mode, made); ! entered)
                    return entered;

            return Done{};
        }

        // The folder a walk reached, or why it did not, about the folder it was asked for.
        SystemFallible<FileDescriptor> endOfWalk (Walk& walk, const SystemStep& walked, const juce::File& folder)
        {
            // The steps report errors without a file, so the folder first asked for is put in here
            // and only the number is kept.
            if (! walked)
                return SystemError { walked.failure().number, folder };

            return std::move (walk.folder);
        }
    }

    SystemFallible<FileDescriptor> openFolderFromRoot (const juce::File& folder, mode_t mode, juce::Array<juce::File>& made)
    {
        Walk walk;
        auto walked = openRoot (walk);

        if (walked)
            walked = descend (walk, folder.getFullPathName(), mode, &made);

        return endOfWalk (walk, walked, folder);
    }

    // As nothing is made, a missing component ends the walk with ENOENT.
    SystemFallible<FileDescriptor> openExistingFolderFromRoot (const juce::File& folder)
    {
        Walk walk;
        const auto walked = startAtRoot (walk, folder.getFullPathName());
        return endOfWalk (walk, walked, folder);
    }

    // Inode numbers are unique only within one file system, so the device must match too. If
    // either descriptor cannot be looked at, the answer is false.
    bool isSameEntry (int descriptor, int otherDescriptor)
    {
        struct stat one {}, other {};
        return ::fstat (descriptor, &one) == 0 && ::fstat (otherDescriptor, &other) == 0
            && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    }

    SystemStep createFolders (const juce::File& folder, mode_t mode, juce::Array<juce::File>& made)
    {
        if (folder.isDirectory())
            return Done{};

        // The root is its own parent, so the recursion ends here if even the root is not seen as a
        // folder.
        if (folder.getParentDirectory() == folder)
            return SystemError { ENOENT, folder };

        // The parents come first, so with "/a" present, "/a/b/c" adds "/a/b" and then "/a/b/c" to
        // made.
        if (auto above = createFolders (folder.getParentDirectory(), mode, made); ! above)
            return above;

        const auto path = folder.getFullPathName();

        if (::mkdir (path.toRawUTF8(), mode) != 0)
        {
            // The error is taken before isDirectory, whose own system calls may change errno.
            // EEXIST with a folder there means that another program made it meanwhile, so it is
            // not added to made.
            const auto refused = lastSystemError (folder);

            if (refused.number == EEXIST && folder.isDirectory())
                return Done{};

            return refused;
        }

        // Recorded before the mode is set, so that the caller can still remove the folder when a
        // later step fails.
        made.add (folder);

        // The umask may have taken bits away; nobody else can have opened the folder without them.
        FileDescriptor created { ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

        if (! created.isOpen() || ::fchmod (created.get(), mode) != 0)
            return lastSystemError (folder);

        return Done{};
    }

    void removeFoldersLeftEmpty (const juce::Array<juce::File>& made)
    {
        // Backwards, since a folder can go only after the ones inside it. rmdir refuses a folder
        // that holds anything, and that refusal is passed over on purpose.
        for (int i = made.size(); --i >= 0;)
            ::rmdir (made.getReference (i).getFullPathName().toRawUTF8());
    }
}
