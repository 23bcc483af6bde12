/*
 * Computes the SHA-256 of an open descriptor's content with JUCE's hash, in a way that can be
 * called off midway. The hash pulls its data through a buffer from a small stream, which asks
 * keepGoing before it reads. To the hash, a refusal or a read error looks like the end of the
 * data, so the stream records which it was. descriptorDigest must look at those records before it
 * hands out the digest.
 */
#include "engine/files/FileDigest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <optional>
#include <unistd.h>

namespace nativeInstaller
{
    // Built where the platform offers no SHA-256 of its own, or when the build asks for JUCE's.
    juce::String fileDigest (const juce::File& file)
    {
        return portableFileDigest (file);
    }

    namespace
    {
        // An open descriptor read as a stream, which stops, as at an end, once keepGoing says no or a read fails.
        class DescriptorStream : public juce::InputStream
        {
        public:
            // Keeps a reference to the callback, which must therefore outlive the stream; the
            // descriptor is borrowed and stays open.
            DescriptorStream (int fd, const std::function<bool()>& shouldGoOn) : descriptor (fd), keepGoing (shouldGoOn) {}

            juce::int64 getTotalLength() override       { return -1; }
            bool isExhausted() override                 { return ended; }
            juce::int64 getPosition() override          { return position; }
            bool setPosition (juce::int64) override     { return false; }

            int read (void* destination, int size) override
            {
                // Once ended, keepGoing is not asked again, so a refusal after the real end cannot
                // mark a complete digest as stopped.
                if (ended || ! keepGoing())
                {
                    stopped = stopped || ! ended;
                    ended = true;
                    return 0;
                }

                auto got = ::read (descriptor, destination, (size_t) size);

                while (got < 0 && errno == EINTR)
                    got = ::read (descriptor, destination, (size_t) size);

                if (got <= 0)
                {
                    if (got < 0)
                        readError = lastSystemError();

                    ended = true;
                    return 0;
                }

                position += got;
                return (int) got;
            }

            bool stopped = false;
            std::optional<SystemError> readError;

        private:
            int descriptor;
            const std::function<bool()>& keepGoing;
            bool ended = false;
            juce::int64 position = 0;
        };
    }

    SystemFallible<juce::String> descriptorDigest (int descriptor, const std::function<bool()>& keepGoing)
    {
        DescriptorStream stream (descriptor, keepGoing);
        juce::BufferedInputStream buffered (stream, 256 * 1024);
        const auto digest = juce::SHA256 (buffered).toHexString();

        if (stream.readError)
            return *stream.readError;

        // An empty string means called off, as the hash covers only part of the data.
        return stream.stopped ? juce::String() : digest;
    }
}
