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

    // Reads an open descriptor from where it stands to its end in chunks of at most fileChunkSize bytes
    // and hands each to consume (data, size), which returns false to stop. False when a read fails or
    // consume stops; errno is then the error number of the read that failed (0 when consume stopped). The
    // descriptor stays open, and the file is never held in memory whole.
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

    // The same for a file at a path relative to an open folder (or AT_FDCWD), opened for the reading and
    // closed after it; false also when it cannot be opened.
    template <typename Consumer>
    bool readFileInChunksAt (int folderDescriptor, const char* path, Consumer&& consume)
    {
        const int descriptor = ::openat (folderDescriptor, path, O_RDONLY | O_CLOEXEC);

        if (descriptor < 0)
            return false;

        const auto read = readDescriptorInChunks (descriptor, consume);
        const auto error = errno;
        ::close (descriptor);
        errno = error;
        return read;
    }

    template <typename Consumer>
    bool readFileInChunks (const juce::File& file, Consumer&& consume)
    {
        return readFileInChunksAt (AT_FDCWD, file.getFullPathName().toRawUTF8(), consume);
    }
}
