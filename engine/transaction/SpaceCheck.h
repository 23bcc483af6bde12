#pragma once

// Whether the file systems an installation writes to have room for it.

#include "engine/common/Fallible.h"
#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace nativeInstaller
{
    // What the installation will write into a folder: the files it makes there with their sizes, the folders
    // it makes there, and bytes it adds without a file of their own: negative for what it removes there
    // before it writes. `files` counts files whose sizes are already in `bytes` (each one still takes an
    // entry and, on the disk, up to a block more than its bytes).
    struct SpaceNeed
    {
        SpaceNeed (const juce::File& needFolder = {}, juce::int64 needBytes = 0, int needFiles = 0, int needFolders = 0)
            : folder (needFolder), bytes (needBytes), files (needFiles), folders (needFolders) {}

        juce::File folder;
        juce::int64 bytes = 0;
        int files = 0;
        int folders = 0;
        std::vector<juce::int64> fileSizes;
    };

    // A file system that has less room for this user than the installation needs on it: too few bytes, or
    // too few entries for new files and folders (`ofEntries`). `folder` is the first folder of the needs that
    // lies on it.
    struct SpaceShortfall
    {
        juce::File folder;
        juce::int64 bytesNeeded = 0;
        juce::int64 bytesFree = 0;
        bool ofEntries = false;
        juce::int64 entriesNeeded = 0;
        juce::int64 entriesFree = -1;
    };

    // What a file system has for the user, as statvfs says it: its block size, the bytes free, and the
    // entries (inodes) free, -1 where it does not count them (f_files is 0). As it stands before it is
    // asked: a common block size, and nothing known to be free.
    struct FileSystemRoom
    {
        juce::int64 blockSize = 4096;
        juce::int64 bytesFree = -1;
        juce::int64 entriesFree = -1;
    };

    // The room on the file system that holds the folder, or would hold it; fails when it cannot be asked.
    SystemFallible<FileSystemRoom> roomFor (const juce::File& folder);

    // What the needs on one file system take there: each file's bytes rounded up to whole blocks of that
    // file system, a block for each folder made, room in the folders for every new entry, and a margin for
    // the file system's own metadata (extent and indirect blocks, the lock and the log the run writes).
    struct SpaceTaken
    {
        juce::int64 bytes = 0;
        juce::int64 entries = 0;
    };

    SpaceTaken spaceTakenOn (const juce::File& folder, const juce::Array<SpaceNeed>& needs);

    // Adds up the needs of the folders on one file system (a folder that does not exist yet lies on the
    // file system of its nearest existing ancestor) and compares each sum with what that file system has
    // free for the user, bytes and entries. Fails with the first file system that is too small.
    FallibleStep<SpaceShortfall> checkSpace (const juce::Array<SpaceNeed>& needs);

    // What the needs on the file system that holds the folder (or would hold it) take there, in bytes.
    juce::int64 bytesNeededOn (const juce::File& folder, const juce::Array<SpaceNeed>& needs);

    // What the file system that holds the folder, or would hold it, has free for the user; -1 when it
    // cannot be told.
    juce::int64 freeBytesFor (const juce::File& folder);

    // True when the two folders lie, or would lie, on one file system.
    bool onOneFileSystem (const juce::File& first, const juce::File& second);

    // True when a copy made within the file system of this open folder shares the original's blocks, as
    // the copies of copy_file_range do on btrfs, and on xfs with reflink: a staged copy of a file extracted
    // there then takes no data blocks of its own. Told by cloning an empty file of the folder into another
    // (FICLONE), both removed again; false where the system has no such call.
    bool copiesShareBlocks (int folderDescriptor);
}
