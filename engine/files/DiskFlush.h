#pragma once

// Making what the installation wrote survive a power cut. The page cache holds new data and renames for
// a while before the system writes them out, so an installation flushes what it staged before renaming it
// into place, and flushes the folders whose entries it changed.

#include "engine/common/ParallelTasks.h"
#include "engine/common/SystemError.h"
#include "engine/files/FolderEntries.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace nativeInstaller
{
    // Asks the system to start writing an open file's data now, without waiting for it, so that the
    // flushes that follow cost about one round of the device rather than one per file. Only a hint.
    void startWriteBack (int fileDescriptor);

    // Returns once the data of an open file, or the entries of an open folder, are on the disk itself. On
    // macOS this is the full flush to the device, falling back to fsync where the file system refuses it.
    // Fails with what the flush said, about the entry at `path`.
    SystemStep flushDescriptor (int fileDescriptor, const juce::File& path = {});

    // The same for the entries of a folder at a path; anything but a folder there fails (ENOTDIR), so a
    // FIFO at its name is never opened.
    SystemStep flushToDisk (const juce::File& folder);

    // flushToDisk on each, several at once; every one is flushed whatever the others did. Fails with the
    // error of the first of the list that failed, taken on the thread that flushed it.
    SystemStep flushAllToDisk (const juce::Array<juce::File>& folders);

    // The same for entries reached through held descriptors, each opened by openBeneath: never through a
    // link, never waiting. Only regular files and folders are flushed; anything else there has taken an
    // entry's place and fails (EINVAL). Fails with the index of the first that failed and its error.
    FallibleStep<TaskFailure<SystemError>> flushAllBeneath (const std::vector<FileBeneath>& entries);
}
