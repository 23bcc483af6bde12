#include "engine/transaction/InPlaceDeletion.h"

#include "engine/files/ExactFile.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    bool deleteInPlace (const InPlaceDeletion& deletion, DeletionFault& fault)
    {
        if (deletion.isFolder())
        {
            const auto path = deletion.entry.getFullPathName();
            struct stat info {};

            // Another user's folder, or anything but a folder, that took its place stays.
            if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || ! isOwnEntry (info))
                return true;

            // A second try takes what a passing failure left behind, as removeItem does.
            for (auto attempt = 0; attempt < 2; ++attempt)
                if (::rmdir (path.toRawUTF8()) == 0 || errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST)
                    return true;

            fault = { errno, deletion.entry.getParentDirectory() };
            return false;
        }

        switch (likenessOf (deletion.entry, deletion.size, deletion.sha256))
        {
            case Likeness::same:        break;
            case Likeness::different:   return true;
            case Likeness::unreadable:  fault = { errno, deletion.entry.getParentDirectory() }; return false;
        }

        return removeItem (deletion.entry, &fault);
    }
}
