/*
 * Decides likeness from the cheapest evidence first: whether the path opens, then type and size,
 * then the digest of the bytes. All checks after the open use one descriptor, so a rename at the
 * path midway cannot mix two files.
 */
#include "engine/files/ExactFile.h"

#include "engine/common/StopRequest.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace nativeInstaller
{
    SystemFallible<Likeness> likenessOf (const juce::File& file, juce::int64 size, const juce::String& sha256, std::optional<EntryIdentity>* read)
    {
        FileDescriptor opened { ::open (file.getFullPathName().toRawUTF8(),
                                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) };

        if (! opened.isOpen())
        {
            const auto refused = lastSystemError (file);
            const auto number = refused.number;
            // These errors mean that the expected file is not there; others, such as EACCES, leave
            // the question open and are failures.
            const auto tookItsPlace = number == ENOENT || number == ENOTDIR || number == ELOOP || number == ENXIO || number == EWOULDBLOCK;

            if (tookItsPlace)
                return Likeness::different;

            return refused;
        }

        struct stat info {};

        if (::fstat (opened.get(), &info) != 0)
            return lastSystemError (file);

        // Set before the comparison, so the caller gets an identity even when the answer is
        // different.
        if (read != nullptr)
            *read = identityOfStatus (info);

        if (! S_ISREG (info.st_mode) || (juce::int64) info.st_size != size)
            return Likeness::different;

        const auto digest = descriptorDigest (opened.get(), [] { return ! stopRequested(); });

        if (! digest)
            return SystemError { digest.failure().number, file };

        // A stopped reading gives an empty digest, which must never count as a match.
        return digest->isNotEmpty() && *digest == sha256 ? Likeness::same : Likeness::different;
    }
}
