#include "engine/operations/RemovalPlan.h"

#include "engine/payload/PayloadLayout.h"

namespace nativeInstaller
{
    // Every installed item that is present goes whole.
    RemovalPlan planRemoval (const juce::File& vst3Folder)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        RemovalPlan plan;

        for (auto& item : payloadLayout::items)
            if (const auto destination = payloadLayout::destinationOf (item, vst3Folder, home); destination.exists())
                plan.removed.add (destination);

        return plan;
    }
}
