/*
 * Hashes files as streams and compares the results with expected texts, an empty digest standing
 * for a file that could not be read. A list of files is hashed by parallel tasks, each writing to
 * its own slot, and compared afterwards in list order.
 */
#include "FileDigest.h"

#include "FileChunks.h"
#include "ParallelTasks.h"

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

    // A read error ends the stream early and would leave a plausible digest of part of the file,
    // so the status is checked after hashing.
    return fileStream.getStatus().wasOk() ? digest : juce::String();
}

juce::StringArray fileDigests (const juce::Array<juce::File>& files)
{
    juce::StringArray digests;
    // The slots exist before the tasks start, so no task resizes the shared array and digest i
    // belongs to file i.
    digests.strings.resize (files.size());

    runTasksInParallel (files.size(), [&] (int index)
    {
        digests.strings.getReference (index) = fileDigest (files.getReference (index));
        return true;
    });

    return digests;
}

namespace
{
    bool digestMatches (const juce::String& digest, const juce::String& expectedDigest)
    {
        // Without the first test, an unreadable file would match an empty expected text.
        return digest.isNotEmpty() && digest == expectedDigest;
    }
}

bool fileDigestMatches (const juce::File& file, const juce::String& expectedDigest)
{
    return digestMatches (fileDigest (file), expectedDigest);
}

bool fileDigestsMatch (const juce::Array<juce::File>& files, const juce::StringArray& expectedDigests)
{
    if (files.size() != expectedDigests.size())
        return false;

    auto digests = fileDigests (files);

    for (int i = 0; i < files.size(); ++i)
        if (! digestMatches (digests[i], expectedDigests[i]))
            return false;

    return true;
}
