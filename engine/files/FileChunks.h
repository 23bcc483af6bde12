#pragma once

// Reading a file a chunk at a time, never holding it in memory whole.

#include "engine/common/SystemError.h"
#include "engine/files/FileDescriptor.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nativeInstaller
{
    // Large enough that reading costs a few system calls per megabyte, small enough to stay in the cache
    // while it is hashed.
    constexpr int fileChunkSize = 256 * 1024;

    // How a reading in chunks that did not fail ended: at the file's end, or where its consumer stopped it.
    enum class ChunksRead { toTheEnd, stopped };

    // Reads an open descriptor from where it stands to its end in chunks of at most fileChunkSize bytes
    // and hands each to consume (data, size), which returns false to stop. Fails with the error of the read
    // that failed. The descriptor stays open, and the file is never held in memory whole.
    template <typename Consumer>
    SystemFallible<ChunksRead> readDescriptorInChunks (int descriptor, Consumer&& consume)
    {
        juce::HeapBlock<char> chunk (fileChunkSize);

        for (;;)
        {
            const auto size = ::read (descriptor, chunk.get(), (size_t) fileChunkSize);

            if (size < 0 && errno == EINTR)
                continue;

            if (size < 0)
                return lastSystemError();

            if (size == 0)
                return ChunksRead::toTheEnd;

            if (! consume (chunk.get(), (size_t) size))
                return ChunksRead::stopped;
        }
    }

    // The same for a file at a path relative to an open folder (or AT_FDCWD), opened for the reading and
    // closed after it; it also fails when the file cannot be opened.
    template <typename Consumer>
    SystemFallible<ChunksRead> readFileInChunksAt (int folderDescriptor, const char* path, Consumer&& consume)
    {
        const FileDescriptor opened { ::openat (folderDescriptor, path, O_RDONLY | O_CLOEXEC) };

        if (! opened.isOpen())
            return lastSystemError();

        return readDescriptorInChunks (opened.get(), consume);
    }

    template <typename Consumer>
    SystemFallible<ChunksRead> readFileInChunks (const juce::File& file, Consumer&& consume)
    {
        auto read = readFileInChunksAt (AT_FDCWD, file.getFullPathName().toRawUTF8(), consume);

        if (! read)
            read.failure().path = file;

        return read;
    }
}
