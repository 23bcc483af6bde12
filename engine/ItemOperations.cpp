#include "engine/ItemOperations.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace nativeInstaller
{
    bool isPresent (const juce::File& item)
    {
        return item.exists() || item.isSymbolicLink();
    }

    namespace
    {
        // The system's own rename that refuses an existing target; false with ENOTSUP or EINVAL where the
        // file system cannot do it.
        bool renameWithoutReplacing (const char* from, const char* to)
        {
           #if JUCE_LINUX
            return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
           #elif JUCE_MAC
            return ::renamex_np (from, to, RENAME_EXCL) == 0;
           #else
            errno = ENOTSUP;
            return false;
           #endif
        }
    }

    bool moveItem (const juce::File& item, const juce::File& target)
    {
        const auto from = item.getFullPathName();
        const auto to = target.getFullPathName();

        if (renameWithoutReplacing (from.toRawUTF8(), to.toRawUTF8()))
            return true;

        if (errno != ENOTSUP && errno != EINVAL && errno != ENOSYS)
            return false;

        return ! isPresent (target) && std::rename (from.toRawUTF8(), to.toRawUTF8()) == 0;
    }

    // A second pass takes what a passing failure left behind: a file that was busy for a moment, or one
    // that appeared while the folder was being emptied.
    void removeItem (const juce::File& item)
    {
        if (! item.deleteRecursively (false))
            item.deleteRecursively (false);
    }
}
