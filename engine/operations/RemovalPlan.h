#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // What a removal for this VST3 folder takes away and what it leaves in place.
    struct RemovalPlan
    {
        juce::Array<juce::File> removed;
        juce::Array<juce::File> kept;
    };

    RemovalPlan planRemoval (const juce::File& vst3Folder);
}
