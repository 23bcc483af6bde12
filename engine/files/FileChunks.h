#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nativeInstaller
{
    // Large enough that reading costs a few system calls per megabyte, small enough to stay in the cache
    // while it is hashed.
    constexpr int fileChunkSize = 256 * 1024;

    // Reads a file from start to end in chunks of at most fileChunkSize bytes and hands each to
    // consume (data, size), which returns false to stop. False when the file cannot be opened, a read fails
    // or consume stops; errno is then the error number of the call that failed (0 when consume stopped).
    // The file is never held in memory whole.
    template <typename Consumer>
    bool readFileInChunks (const juce::File& file, Consumer&& consume)
    {
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (descriptor < 0)
            return false;

        const auto closeKeepingError = [descriptor]
        {
            const auto error = errno;
            ::close (descriptor);
            errno = error;
        };

        juce::HeapBlock<char> chunk (fileChunkSize);

        for (;;)
        {
            const auto size = ::read (descriptor, chunk.get(), (size_t) fileChunkSize);

            if (size < 0 && errno == EINTR)
                continue;

            if (size < 0)
            {
                closeKeepingError();
                return false;
            }

            if (size == 0)
            {
                ::close (descriptor);
                errno = 0;
                return true;
            }

            if (! consume (chunk.get(), (size_t) size))
            {
                ::close (descriptor);
                errno = 0;
                return false;
            }
        }
    }

    // The same, from an open descriptor, from where it stands to its end; the descriptor stays open.
    template <typename Consumer>
    bool readDescriptorInChunks (int descriptor, Consumer&& consume)
    {
        juce::HeapBlock<char> chunk (fileChunkSize);

        for (;;)
        {
            const auto size = ::read (descriptor, chunk.get(), (size_t) fileChunkSize);

            if (size < 0 && errno == EINTR)
                continue;

            if (size < 0)
                return false;

            if (size == 0)
            {
                errno = 0;
                return true;
            }

            if (! consume (chunk.get(), (size_t) size))
            {
                errno = 0;
                return false;
            }
        }
    }
}
