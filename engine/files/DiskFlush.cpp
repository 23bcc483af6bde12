#include "engine/files/DiskFlush.h"

#include "engine/common/ParallelTasks.h"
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

    bool flushDescriptor (int fileDescriptor)
    {
       #if JUCE_MAC
        if (::fcntl (fileDescriptor, F_FULLFSYNC) == 0)
            return true;
       #endif

        return ::fsync (fileDescriptor) == 0;
    }

    namespace
    {
        int errorOfLastCall()
        {
            return errno != 0 ? errno : EIO;
        }
    }

    bool flushToDisk (const juce::File& folder)
    {
        FileDescriptor opened { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC) };

        // The error number of the first call that failed is the one the caller sees.
        if (! opened.isOpen() || ! flushDescriptor (opened.get()))
            return false;

        return opened.close();
    }

    bool flushAllToDisk (const juce::Array<juce::File>& folders, juce::File* failed)
    {
        const auto failure = runTasksInParallelReporting (folders.size(), [&] (int i)
        {
            return flushToDisk (folders.getReference (i)) ? 0 : errorOfLastCall();
        });

        if (! failure)
            return true;

        if (failed != nullptr)
            *failed = folders[failure.index];

        errno = failure.systemError;
        return false;
    }

    bool flushAllBeneath (const std::vector<FileBeneath>& entries, int* failed)
    {
        const auto failure = runTasksInParallelReporting ((int) entries.size(), [&] (int i)
        {
            const EntryBeneath entry { entries[(size_t) i] };
            struct stat info {};

            if (! entry.isOpen() || ::fstat (entry.get(), &info) != 0)
                return errorOfLastCall();

            if (! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
                return EINVAL;

            return flushDescriptor (entry.get()) ? 0 : errorOfLastCall();
        });

        if (! failure)
            return true;

        if (failed != nullptr)
            *failed = failure.index;

        errno = failure.systemError;
        return false;
    }
}
