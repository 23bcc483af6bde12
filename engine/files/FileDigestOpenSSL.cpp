#include "engine/files/FileDigest.h"

#include "engine/files/FileChunks.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace nativeInstaller
{
    namespace
    {
        // The digest must not depend on the system's OpenSSL configuration file, nor read it. Nor may the
        // library be torn down as the process exits: a check that a stop request ended leaves its readers
        // to a slow drive, and one that wakes meanwhile still uses the library.
        bool initialiseLibcrypto()
        {
            static const auto initialised = OPENSSL_init_crypto (OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
            return initialised;
        }
    }

    juce::String fileDigest (const juce::File& file)
    {
        if (! initialiseLibcrypto())
            return {};

        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), EVP_MD_CTX_free);

        if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
            return {};

        auto hashed = readFileInChunks (file, [&] (const void* data, size_t size)
        {
            return EVP_DigestUpdate (context.get(), data, size) == 1;
        });

        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestSize = 0;

        if (! hashed || *hashed != ChunksRead::toTheEnd || EVP_DigestFinal_ex (context.get(), digest, &digestSize) != 1
            || digestSize != 32)
            return {};

        return juce::String::toHexString (digest, (int) digestSize, 0);
    }

    SystemFallible<juce::String> descriptorDigest (int descriptor, const std::function<bool()>& keepGoing)
    {
        if (! initialiseLibcrypto())
            return juce::String();

        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), EVP_MD_CTX_free);

        if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
            return juce::String();

        auto hashed = readDescriptorInChunks (descriptor, [&] (const void* data, size_t size)
        {
            return keepGoing() && EVP_DigestUpdate (context.get(), data, size) == 1;
        });

        if (! hashed)
            return hashed.failure();

        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestSize = 0;

        if (*hashed != ChunksRead::toTheEnd || EVP_DigestFinal_ex (context.get(), digest, &digestSize) != 1 || digestSize != 32)
            return juce::String();

        return juce::String::toHexString (digest, (int) digestSize, 0);
    }
}
