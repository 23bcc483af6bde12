#pragma once

#include "engine/common/Fallible.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // What the installation will write into a folder: bytes in so many files; negative bytes for what it
    // removes there before it writes.
    struct SpaceNeed
    {
        juce::File folder;
        juce::int64 bytes = 0;
        int files = 0;
    };

    // A file system that has less free for this user than the installation needs on it; `folder` is the
    // first folder of the needs that lies on it.
    struct SpaceShortfall
    {
        juce::File folder;
        juce::int64 bytesNeeded = 0;
        juce::int64 bytesFree = 0;
    };

    // Adds up the needs of the folders on one file system (a folder that does not exist yet lies on the
    // file system of its nearest existing ancestor) and compares each sum with what that file system has
    // free for the user; each file counts a block more than its bytes, for the rounding up to whole blocks
    // and the entries of its folder. Fails with the first file system that is too small.
    FallibleStep<SpaceShortfall> checkSpace (const juce::Array<SpaceNeed>& needs);

    // What the needs on the file system that holds the folder (or would hold it) add up to.
    juce::int64 bytesNeededOn (const juce::File& folder, const juce::Array<SpaceNeed>& needs);

    // What the file system that holds the folder, or would hold it, has free for the user; -1 when it
    // cannot be told.
    juce::int64 freeBytesFor (const juce::File& folder);
}
