/*
 * Opens the path once and makes every check on that descriptor, the cheap ones first, so that
 * type, size and digest all describe the same file.
 */
#include "engine/files/ExactFile.h"

#include "engine/common/StopRequest.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace nativeInstaller
{
    bool holdsExactly (const juce::File& file, juce::int64 size, const juce::String& sha256)
    {
        FileDescriptor opened { ::open (file.getFullPathName().toRawUTF8(),
                                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) };
        struct stat info {};

        if (! opened.isOpen() || ::fstat (opened.get(), &info) != 0
            || ! S_ISREG (info.st_mode) || (juce::int64) info.st_size != size)
            return false;

        // A failed or stopped read gives an empty digest, which equals no 64-digit one.
        return descriptorDigest (opened.get(), [] { return ! stopRequested(); }) == sha256;
    }
}
