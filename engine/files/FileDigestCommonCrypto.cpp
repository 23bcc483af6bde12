/*
 * Computes SHA-256 with CommonCrypto by feeding each chunk read into one running context. Both
 * functions return text only when reading reached the end, so a partial digest never gets out.
 */
#include "engine/files/FileDigest.h"

#include "engine/files/FileChunks.h"

#include <CommonCrypto/CommonDigest.h>

namespace nativeInstaller
{
    juce::String fileDigest (const juce::File& file)
    {
        CC_SHA256_CTX context;
        CC_SHA256_Init (&context);

        auto hashed = readFileInChunks (file, [&] (const void* data, size_t size)
        {
            // A chunk holds at most 262144 bytes, so narrowing its size to CC_LONG loses nothing.
            CC_SHA256_Update (&context, data, (CC_LONG) size);
            return true;
        });

        unsigned char digest[CC_SHA256_DIGEST_LENGTH];
        CC_SHA256_Final (digest, &context);

        // The 32 digest bytes become 64 digits, as group size 0 adds no spaces.
        return hashed && *hashed == ChunksRead::toTheEnd ? juce::String::toHexString (digest, (int) sizeof (digest), 0) : juce::String();
    }

    SystemFallible<juce::String> descriptorDigest (int descriptor, const std::function<bool()>& keepGoing)
    {
        CC_SHA256_CTX context;
        CC_SHA256_Init (&context);

        auto hashed = readDescriptorInChunks (descriptor, [&] (const void* data, size_t size)
        {
            // Asked after a chunk is read but before it is hashed; an empty file never asks and
            // still gets a digest.
            if (! keepGoing())
                return false;

            CC_SHA256_Update (&context, data, (CC_LONG) size);
            return true;
        });

        if (! hashed)
            return hashed.failure();

        unsigned char digest[CC_SHA256_DIGEST_LENGTH];
        CC_SHA256_Final (digest, &context);

        return *hashed == ChunksRead::toTheEnd ? juce::String::toHexString (digest, (int) sizeof (digest), 0) : juce::String();
    }
}
