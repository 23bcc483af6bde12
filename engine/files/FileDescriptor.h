#pragma once

// The owner of an open file descriptor.

#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

#include <unistd.h>
#include <utility>

namespace nativeInstaller
{
    // Owns an open file descriptor and closes it when it goes, unless it was closed already.
    class FileDescriptor
    {
    public:
        FileDescriptor() noexcept = default;
        explicit FileDescriptor (int descriptor) noexcept : fd (descriptor) {}
        ~FileDescriptor() { release(); }

        FileDescriptor (FileDescriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}

        FileDescriptor& operator= (FileDescriptor&& other) noexcept
        {
            release();
            fd = std::exchange (other.fd, -1);
            return *this;
        }

        bool isOpen() const noexcept { return fd >= 0; }
        int get() const noexcept { return fd; }

        // Closing reports the write errors that a file system keeps until then, about the entry at `path`.
        SystemStep close (const juce::File& path = {})
        {
            const auto closing = std::exchange (fd, -1);

            if (closing >= 0 && ::close (closing) != 0)
                return lastSystemError (path);

            return Done{};
        }

        // Lets the descriptor go where what closing says does not matter: a file only read, or one whose
        // writes already failed.
        void release() noexcept
        {
            if (const auto closing = std::exchange (fd, -1); closing >= 0)
                ::close (closing);
        }

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
    };
}
