#pragma once

#include <juce_core/juce_core.h>

// One file that the executable carries as a constant byte array followed by a zero byte.
struct EmbeddedResource
{
    juce::File file;

    // The resource's name in code: the file name with its dot replaced by an underscore, as in
    // "LICENSE_EN_txt".
    juce::String name() const { return file.getFileName().replaceCharacter ('.', '_'); }

    // The symbol of the array's first byte in the object that holds the bytes.
    juce::String symbol() const { return "installerData_" + name(); }
};

using EmbeddedResources = juce::Array<EmbeddedResource>;

// The resource sizes are ints in code, so a larger file cannot be embedded.
constexpr juce::int64 maximumResourceSize = std::numeric_limits<int>::max();
