/*
 * Pushes file data and folder entries to the device by opening each path read-only and syncing the
 * descriptor, singly or through the parallel task runner. Failures travel as error numbers: a
 * single flush leaves its own in errno, and the batch carries it from the worker thread to the
 * caller's errno.
 */
#include "engine/files/DiskFlush.h"

#include "engine/common/ParallelTasks.h"

#include <cerrno>
#include <fcntl.h>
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

    namespace
    {
        bool flushDescriptor (int fileDescriptor)
        {
           #if JUCE_MAC
            if (::fcntl (fileDescriptor, F_FULLFSYNC) == 0)
                return true;
           #endif

            return ::fsync (fileDescriptor) == 0;
        }
    }

    bool flushToDisk (const juce::File& fileOrFolder)
    {
        const auto fileDescriptor = ::open (fileOrFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fileDescriptor < 0)
            return false;

        // The error number of the first call that failed is the one the caller sees.
        const auto flushed = flushDescriptor (fileDescriptor);
        // Closing may overwrite errno, so the flush's number is saved first and put back only when
        // the flush failed; when only the close failed, its own number stands.
        const auto flushError = errno;
        const auto closed = ::close (fileDescriptor) == 0;

        if (! flushed)
            errno = flushError;

        return flushed && closed;
    }

    bool flushAllToDisk (const juce::Array<juce::File>& filesAndFolders, juce::File* failed)
    {
        const auto failure = runTasksInParallelReporting (filesAndFolders.size(), [&] (int i)
        {
            // errno belongs to the thread, so it has to be read here on the worker. A failure that
            // left it at 0 becomes EIO, because 0 is what a flushed file returns.
            return flushToDisk (filesAndFolders.getReference (i)) ? 0 : (errno != 0 ? errno : EIO);
        });

        if (! failure)
            return true;

        if (failed != nullptr)
            *failed = filesAndFolders[failure.index];

        errno = failure.systemError;
        return false;
    }

    juce::Array<juce::File> itemAndContents (const juce::File& item)
    {
        juce::Array<juce::File> result { item };

        // isDirectory looks through a link, so the second test is needed to keep a link to a
        // folder as a single item.
        if (item.isDirectory() && ! item.isSymbolicLink())
            for (const auto& entry : juce::RangedDirectoryIterator (item, true, "*", juce::File::findFilesAndDirectories,
                                                                     juce::File::FollowSymlinks::no))
                result.add (entry.getFile());

        return result;
    }
}
