#pragma once

// What a staged copy holds beyond the files the manifest lists, which is never committed.

#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <set>

namespace nativeInstaller
{
    // An entry inside an item that no manifest file accounts for (nothing unreadable), or one that could
    // not be looked into, with what the system said.
    struct Unaccounted
    {
        juce::File entry;
        std::optional<SystemError> unreadable;
    };

    // The listed files and every folder between them and the item tops above them, by their paths.
    std::set<juce::String> listedEntries (const juce::Array<juce::File>& files, const juce::Array<juce::File>& tops);

    // The first entry below a held folder, at `folder`, that is neither a listed file nor a folder on the
    // way to one, or a folder that cannot be read through; walked through the folders' descriptors without
    // following a link. What the run carried of the user's is accounted for with everything inside it.
    // None when every entry is accounted for.
    std::optional<Unaccounted> firstUnaccounted (int folderDescriptor, const juce::File& folder, const std::set<juce::String>& listed,
                                                 const std::set<juce::String>& carried);
}
