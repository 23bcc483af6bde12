#pragma once

// The SHA-256 digests of files, and the checks of files against the digests they must have.

#include "engine/common/SystemError.h"
#include "engine/files/FolderEntries.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace nativeInstaller
{
    // The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, streamed from disk; empty when the
    // file cannot be opened or read. It uses the platform's SHA-256 where the build found one (libcrypto,
    // CommonCrypto), which uses the CPU's SHA instructions where it has them, and JUCE's otherwise.
    juce::String fileDigest (const juce::File& file);

    // The digest of what an open descriptor holds from where it stands to its end. Before each chunk it asks
    // keepGoing, and stops when it says no: the digest is then empty, as it is when the library cannot hash.
    // Fails with the error of a read that failed.
    SystemFallible<juce::String> descriptorDigest (int descriptor, const std::function<bool()>& keepGoing);

    // The same digest computed with JUCE's SHA256 on every platform: the fallback, and the reference that
    // the platform's implementation is tested against.
    juce::String portableFileDigest (const juce::File& file);

    // True when the file can be read and its digest text equals the expected text exactly (so a digest
    // written in upper case never matches).
    bool fileDigestMatches (const juce::File& file, const juce::String& expectedDigest);

    // True when each file matches the expected digest at its index, as fileDigestMatches says. Every file is
    // read, on several threads at once, whatever the others hold. Counts no progress: it is the look at
    // what is already in place, which the installation's total does not include.
    bool fileDigestsMatch (const juce::Array<juce::File>& files, const juce::StringArray& expectedDigests);

    // The first file, in the list's order, that does not match its digest: its index and, when it could not
    // be read, the error of the call that failed, taken on the thread that read it. Nothing unreadable: the
    // file was read and its digest differs (or the lists differ in length, index 0).
    struct DigestMismatch
    {
        int index = 0;
        std::optional<SystemError> unreadable;
    };

    // Succeeds when every file matches its digest. Every file is read, on several threads at once, whatever
    // the others hold, and its bytes are counted as progress.
    using DigestCheck = FallibleStep<DigestMismatch>;

    // Called, on the thread that read it, with a file's index and its open descriptor once its digest
    // matched, so that what the caller does next is done to the very file that was read.
    using MatchedFile = std::function<void (int index, int descriptor)>;

    // The same for files reached through held descriptors (an empty path: the held file itself, read from its
    // start), each opened by openBeneath: a link on the way or at the file, and anything that is not a
    // regular file (a FIFO, a device, a folder), is a file that differs, never followed and never waited
    // on; a socket, which cannot be opened, is unreadable.
    DigestCheck checkFileDigestsBeneath (const std::vector<FileBeneath>& files, const juce::StringArray& expectedDigests,
                                         const MatchedFile& matched = {});

    // The same for files at paths relative to one held private folder of the run's, each opened by its whole
    // path in one call.
    DigestCheck checkFileDigestsAt (int folderDescriptor, const juce::StringArray& paths, const juce::StringArray& expectedDigests);
}
