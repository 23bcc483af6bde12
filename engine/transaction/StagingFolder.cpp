#include "engine/transaction/StagingFolder.h"

#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        // The folder opened must be the one just made: an empty folder of the running user's, beside the item.
        // Another entry renamed to the name in between (another product's folder, say) is never changed.
        SystemStep checkMadeHere (int folderDescriptor, int staging)
        {
            struct stat outside {}, inside {};

            if (::fstat (folderDescriptor, &outside) != 0 || ::fstat (staging, &inside) != 0)
                return lastSystemError();

            if (! S_ISDIR (inside.st_mode) || ! isOwnEntry (inside) || ! entryNames (staging).empty())
                return SystemError { EPERM, {} };

            if (inside.st_dev != outside.st_dev)
                return SystemError { EXDEV, {} };

            return Done{};
        }

        // The folder just made, when it could not be opened: an empty folder of the user's is all a
        // folder deletion can take, so nothing anyone else holds is lost.
        void removeIfEmptyAndOwn (int folderDescriptor, const juce::String& name)
        {
            struct stat info {};

            if (::fstatat (folderDescriptor, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode)
                && isOwnEntry (info))
                ::unlinkat (folderDescriptor, name.toRawUTF8(), AT_REMOVEDIR);
        }
    }

    SystemFallible<FileDescriptor> makeStagingFolder (int folderDescriptor, const juce::String& name)
    {
        if (::mkdirat (folderDescriptor, name.toRawUTF8(), stagingFolderMode) != 0)
            return lastSystemError();

        auto staging = openFolderAt (folderDescriptor, name.toRawUTF8());

        if (! staging)
        {
            removeIfEmptyAndOwn (folderDescriptor, name);
            return staging;
        }

        if (auto madeHere = checkMadeHere (folderDescriptor, staging->get()); ! madeHere)
            return madeHere.failure();

        return staging;
    }

    SystemStep makePrivate (int stagingFolder)
    {
        if (::fchmod (stagingFolder, stagingFolderMode) != 0)
            return lastSystemError();

        return Done{};
    }
}
