#pragma once

#include <juce_core/juce_core.h>

// The rules a payload archive follows. The installer checks them when it unpacks the archive, and the
// payload builder checks them before it writes one, so a release can never ship an archive that the
// installer would refuse.
namespace payloadLayout
{
    constexpr auto manifestName = "manifest.json";
    constexpr auto platform = "macos";
    constexpr auto version = "1.0.15";

    // Largest uncompressed size an archive entry may declare.
    constexpr juce::int64 maximumEntrySize = 200000000;

    constexpr auto vst3Bundle = "VST3/Solar Canyon.vst3";
    constexpr auto componentBundle = "AU/Solar Canyon.component";
    constexpr auto instructionsFolder = "Documents/Instructions";
    constexpr auto noticesFile = "Documents/THIRD_PARTY_NOTICES.txt";

    // The two plug-in executables, which are made executable once installed.
    constexpr auto vst3Executable = "VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon";
    constexpr auto componentExecutable = "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon";

    // True when a manifest path lies inside one of the four items that get installed.
    bool isAllowedPath (const juce::String& path);
}
