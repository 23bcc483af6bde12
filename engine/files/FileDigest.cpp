#include "engine/files/FileDigest.h"

#include "engine/files/FileChunks.h"
#include "engine/common/ParallelTasks.h"
#include "engine/common/ProgressCount.h"

#include <juce_cryptography/juce_cryptography.h>

namespace nativeInstaller
{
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
        countProgress (file.getSize());
        return digest.isNotEmpty() && digest == expectedDigest;
    }

    bool fileDigestsMatch (const juce::Array<juce::File>& files, const juce::StringArray& expectedDigests)
    {
        return files.size() == expectedDigests.size()
            && runTasksInParallel (files.size(), [&] (int index)
               {
                   return fileDigestMatches (files.getReference (index), expectedDigests[index]);
               });
    }
}
