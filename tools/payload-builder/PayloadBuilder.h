#pragma once

#include "engine/payload/PayloadLayout.h"

// What the installer's archive reader handles. JUCE's ZipFile reads no ZIP64, so an archive has at most
// 65535 entries; its resource sizes are ints, so the archive is at most 2147483647 bytes; and the
// installer refuses an entry that declares more than payloadLayout::maximumEntrySize bytes.
struct PayloadLimits
{
    juce::int64 archiveBytes = std::numeric_limits<int>::max();
    int entries = 65535;
    juce::int64 entryBytes = nativeInstaller::payloadLayout::maximumEntrySize;
};

// Writes the payload archive from a product folder holding the four installed items: every file deflated
// in byte order of its path, then manifest.json naming each file with its SHA-256. The same folder gives
// the same archive bytes on every build; files are deflated side by side.
struct PayloadBuilder
{
    // The files of the product folder as archive entry names, checked against the installer's rules and
    // limits. Fails with a message naming the offending path, or the limit and the count.
    static juce::Result collectEntries (const juce::File& productFolder, juce::StringArray& entryNames,
                                        const PayloadLimits& limits = {});

    // The manifest text for those entries and their digests: one line of JSON, no final line feed.
    static juce::String manifestText (const juce::StringArray& entryNames, const juce::StringArray& digests);

    // Fails, naming the limit and the product's size, as soon as the archive would grow past the limit;
    // no archive is left behind then.
    static juce::Result writeArchive (const juce::File& productFolder, const juce::File& archive,
                                      const PayloadLimits& limits = {});
};
