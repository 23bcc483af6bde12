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
        int whyNotMadeHere (int folderDescriptor, int staging)
        {
            struct stat outside {}, inside {};

            if (::fstat (folderDescriptor, &outside) != 0 || ::fstat (staging, &inside) != 0)
                return errno;

            if (! S_ISDIR (inside.st_mode) || ! isOwnEntry (inside) || ! entryNames (staging).empty())
                return EPERM;

            return inside.st_dev == outside.st_dev ? 0 : EXDEV;
        }

        // The folder just made, when it could not be opened: an empty folder of the user's is all a
        // folder deletion can take, so nothing anyone else holds is lost. Keeps errno as the open left it.
        void removeIfEmptyAndOwn (int folderDescriptor, const juce::String& name)
        {
            const auto systemError = errno;
            struct stat info {};

            if (::fstatat (folderDescriptor, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode)
                && isOwnEntry (info))
                ::unlinkat (folderDescriptor, name.toRawUTF8(), AT_REMOVEDIR);

            errno = systemError;
        }
    }

    FileDescriptor makeStagingFolder (int folderDescriptor, const juce::String& name)
    {
        if (::mkdirat (folderDescriptor, name.toRawUTF8(), stagingFolderMode) != 0)
            return {};

        FileDescriptor staging { openFolderAt (folderDescriptor, name.toRawUTF8()) };

        if (! staging.isOpen())
        {
            removeIfEmptyAndOwn (folderDescriptor, name);
            return {};
        }

        if (const auto error = whyNotMadeHere (folderDescriptor, staging.get()); error != 0)
        {
            errno = error;
            return {};
        }

        return staging;
    }

    bool makePrivate (int stagingFolder)
    {
        return ::fchmod (stagingFolder, stagingFolderMode) == 0;
    }
}
