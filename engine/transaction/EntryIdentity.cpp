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

    MoveOfRun moveEntryOfRun (const juce::File& entry, const juce::File& target, const std::optional<EntryIdentity>& identity)
    {
        jassert (entry.getParentDirectory() == target.getParentDirectory());
        const FileDescriptor folder { ::open (entry.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

        if (! folder.isOpen() || ! moveEntry (folder.get(), entry.getFileName(), target.getFileName()))
            return MoveOfRun::failed;

        struct stat arrived {};
        const auto isTheRuns = identity ? isEntryOfRunIn (folder.get(), target.getFileName(), identity)
                                        : ::fstatat (folder.get(), target.getFileName().toRawUTF8(), &arrived, AT_SYMLINK_NOFOLLOW) == 0
                                              && isOwnEntry (arrived);
        if (isTheRuns)
            return MoveOfRun::done;

        moveEntry (folder.get(), target.getFileName(), entry.getFileName());
        keep (entry);
        return MoveOfRun::keptAnother;
    }

    void keep (const juce::File& entry)
    {
        logAndTell (pathLine ("kept", entry));
    }

    bool removeEntryOfRun (const juce::File& entry, const std::optional<EntryIdentity>& identity, DeletionFault* fault)
    {
        if (! isPresent (entry))
            return true;

        if (! isEntryOfRun (entry, identity))
        {
            keep (entry);
            return true;
        }

        // The deletion goes through the folder that holds the entry, and takes only the entry of the identity
        // just seen there: one swapped in meanwhile (another product's bundle renamed to the name, say) is
        // not walked into. A second try, as removeItem makes, outlasts a passing failure.
        FileDescriptor parent;

        for (auto attempt = 0; attempt < 2 && ! parent.isOpen(); ++attempt)
            parent = FileDescriptor { ::open (entry.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

        const auto there = parent.isOpen() ? identityIn (parent.get(), entry.getFileName()) : std::nullopt;

        if (! parent.isOpen() || ! there)
        {
            if (fault != nullptr)
                *fault = { errno, entry.getParentDirectory() };

            return errno == ENOENT;
        }

        // What the held folder holds at the name now must still be the run's: an entry swapped in since the
        // look by path stays.
        if (! isEntryOfRunIn (parent.get(), entry.getFileName(), identity))
        {
            keep (entry);
            return true;
        }

        if (DeletionFault failed; ! removeEntryIn (parent.get(), entry.getFileName(), *there, &failed))
        {
            if (! failed.othersEntry && failed.systemError != EEXIST)
            {
                // The folder it failed in, named from the entry's folder rather than from the held one.
                if (fault != nullptr)
                    *fault = { failed.systemError, juce::File (entry.getParentDirectory().getFullPathName() + failed.folder.getFullPathName()),
                               false };

                return false;
            }

            keep (entry);
        }

        return true;
    }
}
