#include "engine/files/FileDigest.h"

#include "engine/files/FileChunks.h"
#include "engine/common/ParallelTasks.h"
#include "engine/common/ProgressCount.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>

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
                   const auto digest = fileDigest (files.getReference (index));
                   return digest.isNotEmpty() && digest == expectedDigests[index];
               });
    }

    DigestCheck checkFileDigests (const juce::Array<juce::File>& files, const juce::StringArray& expectedDigests)
    {
        if (files.size() != expectedDigests.size())
            return { 0, 0 };

        constexpr int differs = -1;
        const auto failure = runTasksInParallelReporting (files.size(), [&] (int index)
        {
            const auto& file = files.getReference (index);
            errno = 0;
            const auto digest = fileDigest (file);
            const auto readError = digest.isEmpty() ? errno : 0;
            countProgress (file.getSize());

            if (readError != 0)
                return readError;

            return digest.isNotEmpty() && digest == expectedDigests[index] ? 0 : differs;
        });

        if (! failure)
            return {};

        return { failure.index, failure.systemError == differs ? 0 : failure.systemError };
    }
}
