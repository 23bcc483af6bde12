#pragma once

#include <juce_core/juce_core.h>

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, streamed from disk; empty when the
// file cannot be opened for reading.
juce::String fileDigest (const juce::File& file);

// True when the file can be read and its digest text equals the expected text exactly (so a digest
// written in upper case never matches).
bool fileDigestMatches (const juce::File& file, const juce::String& expectedDigest);
