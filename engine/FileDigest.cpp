#include "FileDigest.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String fileDigest (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    return juce::SHA256 (stream).toHexString();
}

bool fileDigestMatches (const juce::File& file, const juce::String& expectedDigest)
{
    auto digest = fileDigest (file);
    return digest.isNotEmpty() && digest == expectedDigest;
}
