#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // The string that a key of a property list's top dictionary holds, from the XML form or the binary
    // one ("bplist00"); nothing when the data is neither, is damaged, or has no string at that key.
    std::optional<juce::String> propertyListString (const juce::MemoryBlock& propertyList, const juce::String& key);

    // The bytes of the property list in an open file: a regular file of at most a megabyte, read whole;
    // nothing when it is anything else or cannot be read.
    std::optional<juce::MemoryBlock> propertyListIn (int descriptor);
}
