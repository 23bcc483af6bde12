#pragma once

#include "engine/payload/ZipStructure.h"

#include <juce_core/juce_core.h>

// What a removal would delete and keep, judged without changing anything, for the wizard to show.
namespace nativeInstaller
{
    // What a removal of the installation that this VST3 folder holds would do, judged as the removal judges.
    struct RemovalPlan
    {
        juce::Array<juce::File> removed;   // what it deletes: whole items, or files inside an item that keeps others
        juce::Array<juce::File> kept;      // what it leaves where it is: the user's own, changed, another user's, on another file system
    };

    RemovalPlan planRemoval (ArchiveBytes archive, const juce::File& vst3Folder);
}
