/*
 * Copies an item by walking it: a folder is created before its entries, subfolders are handled by
 * recursion, and the first failure ends the walk with false. On Linux the size is read from the
 * opened source and that many bytes are moved by the kernel; if it refuses at the very start, a
 * read and write loop runs to the end of the source instead. Elsewhere JUCE's copy functions do
 * the work.
 */
#include "engine/ItemCopy.h"

#include "engine/DiskFlush.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <cerrno>
 #include <vector>
#endif

namespace nativeInstaller
{
   #if JUCE_LINUX
    namespace
    {
        // Closes a file descriptor when it goes out of scope.
        struct Descriptor
        {
            explicit Descriptor (int descriptor) : fd (descriptor) {}
            ~Descriptor() { if (fd >= 0) ::close (fd); }

            int fd = -1;

            // A copied Descriptor would close the same number twice.
            JUCE_DECLARE_NON_COPYABLE (Descriptor)
        };

        // Where the kernel cannot copy between these two files (an older kernel, some file systems),
        // the data goes through a buffer instead.
        bool copyThroughBuffer (int from, int to)
        {
            std::vector<char> buffer (1 << 18);

            for (;;)
            {
                auto got = ::read (from, buffer.data(), buffer.size());

                if (got == 0)
                    return true;

                if (got < 0)
                    return false;

                // write may take fewer bytes than offered: with 1000 read and 600 written, the
                // next round offers the remaining 400 from position 600.
                for (ssize_t written = 0; written < got;)
                {
                    auto put = ::write (to, buffer.data() + written, (size_t) (got - written));

                    if (put <= 0)
                        return false;

                    written += put;
                }
            }
        }

        bool copyData (int from, int to, off_t size)
        {
            // The null offsets below make the kernel use and advance both descriptors' own
            // positions, so each round continues where the last one ended. An empty file skips the
            // loop and succeeds.
            for (off_t copied = 0; copied < size;)
            {
                auto moved = ::copy_file_range (from, nullptr, to, nullptr, (size_t) (size - copied), 0);

                // The switch to the buffer is made only while nothing has been copied; the same
                // errors later on fail the copy.
                if (moved < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                    return copyThroughBuffer (from, to);

                // Zero means the source ended before the size it had when opened, so the copy
                // would be short.
                if (moved <= 0)
                    return false;

                copied += moved;
            }

            return true;
        }

        bool copyFile (const juce::File& source, const juce::File& target)
        {
            Descriptor from { ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC) };
            struct stat info {};

            // Anything but a regular file, such as a device or a pipe, is refused, since its size
            // would not tell how much to copy.
            if (from.fd < 0 || ::fstat (from.fd, &info) != 0 || ! S_ISREG (info.st_mode))
                return false;

            // O_EXCL makes the open fail when something is already at the target, so no existing
            // file is overwritten.
            Descriptor to { ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) };

            if (to.fd < 0 || ! copyData (from.fd, to.fd, info.st_size))
                return false;

            // Needs the open descriptor, so it comes before the close.
            startWriteBack (to.fd);

            // Closed by hand because close can report a late write error, which the destructor
            // would drop. The -1 then keeps the destructor from closing the number again.
            auto closed = ::close (to.fd) == 0;
            to.fd = -1;
            return closed;
        }

        bool copyFolder (const juce::File& source, const juce::File& target)
        {
            if (! target.createDirectory())
                return false;

            for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories))
            {
                const auto& child = entry.getFile();
                auto copied = entry.isDirectory() ? copyFolder (child, target.getChildFile (child.getFileName()))
                                                  : copyFile (child, target.getChildFile (child.getFileName()));

                if (! copied)
                    return false;
            }

            return true;
        }
    }

    bool copyItem (const juce::File& source, const juce::File& target)
    {
        return source.isDirectory() ? copyFolder (source, target) : copyFile (source, target);
    }
   #else
    bool copyItem (const juce::File& source, const juce::File& target)
    {
        return source.isDirectory() ? source.copyDirectoryTo (target) : source.copyFileTo (target);
    }
   #endif
}
