#pragma once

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
        ~FileDescriptor() { close(); }

        FileDescriptor (FileDescriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}

        FileDescriptor& operator= (FileDescriptor&& other) noexcept
        {
            close();
            fd = std::exchange (other.fd, -1);
            return *this;
        }

        bool isOpen() const noexcept { return fd >= 0; }
        int get() const noexcept { return fd; }

        // Closing reports the write errors that a file system keeps until then.
        bool close() noexcept
        {
            const auto closing = std::exchange (fd, -1);
            return closing < 0 || ::close (closing) == 0;
        }

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
    };
}
