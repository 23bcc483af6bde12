#pragma once

#include <juce_core/juce_core.h>

// Making what the installation wrote survive a power cut. The page cache holds new data and renames for
// a while before the system writes them out, so an installation flushes what it staged before renaming it
// into place, and flushes the folders whose entries it changed.
namespace nativeInstaller
{
    // Asks the system to start writing an open file's data now, without waiting for it, so that the
    // flushes that follow cost about one round of the device rather than one per file. Only a hint.
    void startWriteBack (int fileDescriptor);

    // Returns once the data of a file, or the entries of a folder, are on the disk itself. On macOS this is
    // the full flush to the device, falling back to fsync where the file system refuses it.
    bool flushToDisk (const juce::File& fileOrFolder);

    // flushToDisk on each, several at once; every one is flushed whatever the others did. When one fails,
    // errno on the calling thread is the error number of the failing call, taken on the thread that made
    // it, and `failed` (when given) the file it concerns: the first of the list that failed.
    bool flushAllToDisk (const juce::Array<juce::File>& filesAndFolders, juce::File* failed = nullptr);

    // An item and, when it is a folder, everything inside it, without following symbolic links.
    juce::Array<juce::File> itemAndContents (const juce::File& item);
}
