#include "engine/files/ExactFile.h"

#include "engine/common/StopRequest.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace nativeInstaller
{
    Likeness likenessOf (const juce::File& file, juce::int64 size, const juce::String& sha256, std::optional<EntryIdentity>* read)
    {
        FileDescriptor opened { ::open (file.getFullPathName().toRawUTF8(),
                                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) };

        if (! opened.isOpen())
        {
            const auto tookItsPlace = errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO || errno == EWOULDBLOCK;
            return tookItsPlace ? Likeness::different : Likeness::unreadable;
        }

        struct stat info {};

        if (::fstat (opened.get(), &info) != 0)
            return Likeness::unreadable;

        if (read != nullptr)
            *read = identityOfStatus (info);

        if (! S_ISREG (info.st_mode) || (juce::int64) info.st_size != size)
            return Likeness::different;

        const auto digest = descriptorDigest (opened.get(), [] { return ! stopRequested(); });

        if (digest.isEmpty())
            return errno == 0 ? Likeness::different : Likeness::unreadable;

        return digest == sha256 ? Likeness::same : Likeness::different;
    }
}
