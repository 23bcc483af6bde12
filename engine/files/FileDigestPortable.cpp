#include "engine/files/FileDigest.h"

namespace nativeInstaller
{
    // Built where the platform offers no SHA-256 of its own, or when the build asks for JUCE's.
    juce::String fileDigest (const juce::File& file)
    {
        return portableFileDigest (file);
    }
}
