#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, streamed from disk; empty when the
    // file cannot be opened or read. It uses the platform's SHA-256 where the build found one (libcrypto,
    // CommonCrypto), which uses the CPU's SHA instructions where it has them, and JUCE's otherwise.
    juce::String fileDigest (const juce::File& file);

    // The same digest computed with JUCE's SHA256 on every platform: the fallback, and the reference that
    // the platform's implementation is tested against.
    juce::String portableFileDigest (const juce::File& file);

    // True when the file can be read and its digest text equals the expected text exactly (so a digest
    // written in upper case never matches).
    bool fileDigestMatches (const juce::File& file, const juce::String& expectedDigest);

    // True when each file matches the expected digest at its index, as fileDigestMatches says. Every file is
    // read, on several threads at once, whatever the others hold.
    bool fileDigestsMatch (const juce::Array<juce::File>& files, const juce::StringArray& expectedDigests);
}
