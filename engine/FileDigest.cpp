#include "FileDigest.h"

#include "FileChunks.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String portableFileDigest (const juce::File& file)
{
    juce::FileInputStream fileStream (file);

    if (! fileStream.openedOk())
        return {};

    // JUCE's SHA256 reads its input 64 bytes at a time; the buffer turns that into one read of the file
    // per chunk.
    juce::BufferedInputStream stream (fileStream, fileChunkSize);
    auto digest = juce::SHA256 (stream).toHexString();

    return fileStream.getStatus().wasOk() ? digest : juce::String();
}

bool fileDigestMatches (const juce::File& file, const juce::String& expectedDigest)
{
    auto digest = fileDigest (file);
    return digest.isNotEmpty() && digest == expectedDigest;
}
