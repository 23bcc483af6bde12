#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // Large enough that reading costs a few system calls per megabyte, small enough to stay in the cache
    // while it is hashed.
    constexpr int fileChunkSize = 256 * 1024;

    // Reads a file from start to end in chunks of at most fileChunkSize bytes and hands each to
    // consume (data, size), which returns false to stop. False when the file cannot be opened, a read fails
    // or consume stops; the file is never held in memory whole.
    template <typename Consumer>
    bool readFileInChunks (const juce::File& file, Consumer&& consume)
    {
        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return false;

        juce::HeapBlock<char> chunk (fileChunkSize);

        for (;;)
        {
            auto size = stream.read (chunk, fileChunkSize);

            if (! stream.getStatus().wasOk())
                return false;

            if (size <= 0)
                return true;

            if (! consume (chunk.get(), (size_t) size))
                return false;
        }
    }
}
