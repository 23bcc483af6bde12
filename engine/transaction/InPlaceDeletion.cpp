/*
 * Removes a single entry by name through a descriptor of its parent folder, opened from "/" first.
 * A folder is taken by a plain directory unlink; a file goes only after its size and digest have
 * been read again and still match. An entry that is gone, changed or replaced ends as Done, while
 * a system error on the way ends as a DeletionFailure that names the parent folder.
 */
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
        DeletionStep failedIn (const InPlaceDeletion& deletion, int systemError)
        {
            return DeletionFailure { { systemError, deletion.entry.getParentDirectory() }, false };
        }

        // An entry that is not the one judged stays where it is, named; it counts as done.
        DeletionStep keptAsNotJudged (const InPlaceDeletion& deletion)
        {
            keep (deletion.entry);
            return Done{};
        }

        // Without a judged identity every entry passes, which leaves only the callers' other
        // checks: kind, owner and emptiness for a folder, size and digest for a file.
        bool isJudged (const struct stat& info, const std::optional<EntryIdentity>& judged)
        {
            return ! judged || identityOfStatus (info) == *judged;
        }

        DeletionStep deleteFolder (const InPlaceDeletion& deletion, int parent, const char* name)
        {
            struct stat info {};

            // Another user's folder, or anything but a folder, that took its place stays.
            if (::fstatat (parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISDIR (info.st_mode) || ! isOwnEntry (info))
                return Done{};

            if (! isJudged (info, deletion.identity))
                return keptAsNotJudged (deletion);

            // A second try takes what a passing failure left behind, as removeItem does.
            auto refused = 0;

            for (auto attempt = 0; attempt < 2; ++attempt)
            {
                // AT_REMOVEDIR takes only an empty folder, so emptiness is not tested beforehand
                // and an entry added at the last moment is not lost.
                if (::unlinkat (parent, name, AT_REMOVEDIR) == 0)
                    return Done{};

                refused = lastSystemError().number;

                // A folder that holds something may be reported as ENOTEMPTY or EEXIST; neither
                // that nor a missing one is worth a second try. Another error, such as EIO, gets
                // one, and the second error is the one reported.
                if (refused == ENOENT || refused == ENOTEMPTY || refused == EEXIST)
                    return Done{};
            }

            return failedIn (deletion, refused);
        }

        DeletionStep deleteFile (const InPlaceDeletion& deletion, int parent)
        {
            std::optional<EntryIdentity> read;
            const auto likeness = likenessOf (deletion.entry, deletion.size, deletion.sha256, &read);

            if (! likeness)
                return failedIn (deletion, likeness.failure().number);

            // A changed file stays without a "kept" line. This comes before the identity check, so
            // a file that was both changed and replaced is not named either.
            if (*likeness == Likeness::different)
                return Done{};

            if (deletion.identity && ! (*read == *deletion.identity))
                return keptAsNotJudged (deletion);

            // Only the file whose digest was read goes: one put at its name since is not it.
            const auto removed = removeEntryIn (parent, deletion.entry.getFileName(), *read);

            if (removed)
                return Done{};

            if (removed.failure().error.number == EEXIST || removed.failure().othersEntry)
                return keptAsNotJudged (deletion);

            return failedIn (deletion, removed.failure().error.number);
        }
    }

    DeletionStep deleteInPlace (const InPlaceDeletion& deletion)
    {
        const auto parent = openExistingFolderFromRoot (deletion.entry.getParentDirectory());

        if (! parent)
        {
            // A folder on the way is missing, is no longer a folder or has become a link, so the
            // judged entry is no longer at its path. Other errors, such as EACCES, say nothing
            // about the entry and are failures.
            const auto number = parent.failure().number;
            return number == ENOENT || number == ENOTDIR || number == ELOOP ? DeletionStep (Done{}) : failedIn (deletion, number);
        }

        // The kind comes from the judgement, not from the disk: if a file now stands where a
        // folder was judged, deleteFolder leaves it.
        if (deletion.isFolder())
            return deleteFolder (deletion, parent->get(), deletion.entry.getFileName().toRawUTF8());

        return deleteFile (deletion, parent->get());
    }
}
