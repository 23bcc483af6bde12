#include "engine/transaction/EntryIdentity.h"

#include "engine/common/PathText.h"
#include "engine/common/RunLog.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        std::optional<struct stat> statusOf (const juce::File& entry)
        {
            struct stat info {};

            if (::lstat (entry.getFullPathName().toRawUTF8(), &info) != 0)
                return std::nullopt;

            return info;
        }

        EntryIdentity identityIn (const struct stat& info)
        {
            return { (juce::int64) info.st_dev, (juce::int64) info.st_ino };
        }
    }

    std::optional<EntryIdentity> identityOf (const juce::File& entry)
    {
        if (const auto info = statusOf (entry))
            return identityIn (*info);

        return std::nullopt;
    }

    namespace
    {
        // Whether the entry, as it stands in its folder, is the one of the identity. A volume mounted again
        // (after a restart, or by another drive number) has another device number: an entry still in the
        // folder it was made in, on that folder's volume, is the same.
        bool isEntryOfIdentity (const struct stat& info, const std::optional<struct stat>& folder, const EntryIdentity& identity)
        {
            if ((juce::int64) info.st_ino != identity.inode)
                return false;

            if ((juce::int64) info.st_dev == identity.device)
                return true;

            return folder && (juce::int64) folder->st_dev != identity.device && folder->st_dev == info.st_dev;
        }
    }

    bool isEntryOfRun (const juce::File& entry, const std::optional<EntryIdentity>& identity)
    {
        const auto info = statusOf (entry);
        return identity && info && isEntryOfIdentity (*info, statusOf (entry.getParentDirectory()), *identity);
    }

    bool isEntryOfRunIn (int folderDescriptor, const juce::String& name, const std::optional<EntryIdentity>& identity)
    {
        struct stat info {}, folder {};
        return identity && ::fstatat (folderDescriptor, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && ::fstat (folderDescriptor, &folder) == 0 && isEntryOfIdentity (info, folder, *identity);
    }

    SystemFallible<MoveOfRun> moveEntryOfRun (const juce::File& entry, const juce::File& target, const std::optional<EntryIdentity>& identity)
    {
        jassert (entry.getParentDirectory() == target.getParentDirectory());
        const FileDescriptor folder { ::open (entry.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

        if (! folder.isOpen())
            return lastSystemError (entry.getParentDirectory());

        if (auto moved = moveEntry (folder.get(), entry.getFileName(), target.getFileName()); ! moved)
            return SystemError { moved.failure().number, entry };

        struct stat arrived {};
        const auto isTheRuns = identity ? isEntryOfRunIn (folder.get(), target.getFileName(), identity)
                                        : ::fstatat (folder.get(), target.getFileName().toRawUTF8(), &arrived, AT_SYMLINK_NOFOLLOW) == 0
                                              && isOwnEntry (arrived);
        if (isTheRuns)
            return MoveOfRun::done;

        // Should it not go back, what arrived stays at the run's name, which the journal names.
        juce::ignoreUnused (moveEntry (folder.get(), target.getFileName(), entry.getFileName()));
        keep (entry);
        return MoveOfRun::keptAnother;
    }

    namespace
    {
        // An entry gone meanwhile is no failure.
        DeletionStep notLookedAt (const SystemError& error)
        {
            if (error.number == ENOENT)
                return Done{};

            return DeletionFailure { error, false };
        }
    }

    void keep (const juce::File& entry)
    {
        logAndTell (pathLine ("kept", entry));
    }

    DeletionStep removeEntryOfRun (const juce::File& entry, const std::optional<EntryIdentity>& identity)
    {
        if (! isPresent (entry))
            return Done{};

        if (! isEntryOfRun (entry, identity))
        {
            keep (entry);
            return Done{};
        }

        // The deletion goes through the folder that holds the entry, and takes only the entry of the identity
        // just seen there: one swapped in meanwhile (another product's bundle renamed to the name, say) is
        // not walked into. A second try, as removeItem makes, outlasts a passing failure.
        FileDescriptor parent;
        const auto folder = entry.getParentDirectory();

        for (auto attempt = 0; attempt < 2 && ! parent.isOpen(); ++attempt)
            parent = FileDescriptor { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

        if (! parent.isOpen())
            return notLookedAt (lastSystemError (folder));

        const auto there = identityIn (parent.get(), entry.getFileName());

        if (! there)
            return notLookedAt (lastSystemError (folder));

        // What the held folder holds at the name now must still be the run's: an entry swapped in since the
        // look by path stays.
        if (! isEntryOfRunIn (parent.get(), entry.getFileName(), identity))
        {
            keep (entry);
            return Done{};
        }

        auto removed = removeEntryIn (parent.get(), entry.getFileName(), *there);

        if (removed)
            return removed;

        const auto& failed = removed.failure();

        if (! failed.othersEntry && failed.error.number != EEXIST)
        {
            // The folder it failed in, named from the entry's folder rather than from the held one.
            const juce::File failedIn (folder.getFullPathName() + failed.error.path.getFullPathName());
            return DeletionFailure { { failed.error.number, failedIn }, false };
        }

        keep (entry);
        return Done{};
    }
}
