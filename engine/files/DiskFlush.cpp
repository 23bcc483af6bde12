/*
 * Pushes file data and folder entries out of the page cache. The single-folder and held-descriptor
 * paths both end in flushDescriptor, and the list versions spread that work over parallel tasks.
 * Errors travel back as values, because errno belongs to the thread that made the call.
 */
#include "engine/files/DiskFlush.h"

#include "engine/files/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    void startWriteBack (int fileDescriptor)
    {
       #if JUCE_LINUX
        ::sync_file_range (fileDescriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
       #else
        juce::ignoreUnused (fileDescriptor);
       #endif
    }

    SystemStep flushDescriptor (int fileDescriptor, const juce::File& path)
    {
       #if JUCE_MAC
        if (::fcntl (fileDescriptor, F_FULLFSYNC) == 0)
            return Done{};
       #endif

        // On macOS this is reached only after the full flush was refused.
        if (::fsync (fileDescriptor) != 0)
            return lastSystemError (path);

        return Done{};
    }

    SystemStep flushToDisk (const juce::File& folder)
    {
        FileDescriptor opened { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC) };

        if (! opened.isOpen())
            return lastSystemError (folder);

        // The flush's error wins here; the destructor then closes the descriptor.
        if (auto flushed = flushDescriptor (opened.get(), folder); ! flushed)
            return flushed;

        return opened.close (folder);
    }

    SystemStep flushAllToDisk (const juce::Array<juce::File>& folders)
    {
        auto flushed = runTasksInParallelReporting (folders.size(), [&] (int i) { return flushToDisk (folders.getReference (i)); });

        if (! flushed)
            return flushed.failure().cause;

        return Done{};
    }

    FallibleStep<TaskFailure<SystemError>> flushAllBeneath (const std::vector<FileBeneath>& entries)
    {
        return runTasksInParallelReporting ((int) entries.size(), [&] (int i) -> SystemStep
        {
            const auto entry = EntryBeneath::open (entries[(size_t) i]);
            struct stat info {};

            if (! entry)
                return entry.failure();

            // No path is given: the failing entry is identified by the task's index.
            if (::fstat (entry->get(), &info) != 0)
                return lastSystemError();

            if (! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
                return SystemError { EINVAL, {} };

            return flushDescriptor (entry->get());
        });
    }
}
