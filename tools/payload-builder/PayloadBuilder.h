#pragma once

#include <juce_core/juce_core.h>

// Writes the payload archive from a product folder holding the four installed items: every file deflated
// in byte order of its path, then manifest.json naming each file with its SHA-256. The same folder gives
// the same archive bytes on every build.
struct PayloadBuilder
{
    // The files of the product folder as archive entry names, checked against the installer's rules.
    // Fails with a message naming the offending path.
    static juce::Result collectEntries (const juce::File& productFolder, juce::StringArray& entryNames);

    // The manifest text for those entries: one line of JSON, no final line feed.
    static juce::String manifestText (const juce::File& productFolder, const juce::StringArray& entryNames);

    static juce::Result writeArchive (const juce::File& productFolder, const juce::File& archive);
};
