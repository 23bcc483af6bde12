#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // True when a regular file is at the path (not a link, not a FIFO or device that took its place), of
    // this size, whose bytes have this SHA-256 (64 lower-case hexadecimal digits). It is opened without
    // following a link and without blocking; a file of another size is not read. A stop request ends the
    // reading, and the file does not count as matching.
    bool holdsExactly (const juce::File& file, juce::int64 size, const juce::String& sha256);
}
