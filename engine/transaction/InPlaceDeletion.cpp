#include "engine/transaction/InPlaceDeletion.h"

#include "engine/files/ExactFile.h"
#include "engine/files/FolderEntries.h"
#include "engine/transaction/EntryIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        bool failedIn (const InPlaceDeletion& deletion, DeletionFault& fault)
        {
            fault = { errno, deletion.entry.getParentDirectory() };
            return false;
        }

        // An entry that is not the one judged stays where it is, named; it counts as done.
        bool keptAsNotJudged (const InPlaceDeletion& deletion)
        {
            keep (deletion.entry);
            return true;
        }

        bool isJudged (const struct stat& info, const std::optional<EntryIdentity>& judged)
        {
            return ! judged || identityOfStatus (info) == *judged;
        }

        bool deleteFolder (const InPlaceDeletion& deletion, int parent, const char* name, DeletionFault& fault)
        {
            struct stat info {};

            // Another user's folder, or anything but a folder, that took its place stays.
            if (::fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISDIR (info.st_mode) || ! isOwnEntry (info))
                return true;

            if (! isJudged (info, deletion.identity))
                return keptAsNotJudged (deletion);

            // A second try takes what a passing failure left behind, as removeItem does.
            for (auto attempt = 0; attempt < 2; ++attempt)
                if (::unlinkat (parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST)
                    return true;

            return failedIn (deletion, fault);
        }

        bool deleteFile (const InPlaceDeletion& deletion, int parent, DeletionFault& fault)
        {
            std::optional<EntryIdentity> read;

            switch (likenessOf (deletion.entry, deletion.size, deletion.sha256, &read))
            {
                case Likeness::same:        break;
                case Likeness::different:   return true;
                case Likeness::unreadable:  return failedIn (deletion, fault);
            }

            if (deletion.identity && ! (*read == *deletion.identity))
                return keptAsNotJudged (deletion);

            // Only the file whose digest was read goes: one put at its name since is not it.
            DeletionFault failed;

            if (removeEntryIn (parent, deletion.entry.getFileName(), *read, &failed))
                return true;

            if (failed.systemError == EEXIST || failed.othersEntry)
                return keptAsNotJudged (deletion);

            fault = { failed.systemError, deletion.entry.getParentDirectory() };
            return false;
        }
    }

    bool deleteInPlace (const InPlaceDeletion& deletion, DeletionFault& fault)
    {
        const auto parent = openExistingFolderFromRoot (deletion.entry.getParentDirectory());

        if (! parent.isOpen())
            return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || failedIn (deletion, fault);

        if (deletion.isFolder())
            return deleteFolder (deletion, parent.get(), deletion.entry.getFileName().toRawUTF8(), fault);

        return deleteFile (deletion, parent.get(), fault);
    }
}
