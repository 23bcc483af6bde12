/*
 * Captures errno before a later call can overwrite it.
 */
#include "engine/common/SystemError.h"

#include <cerrno>

namespace nativeInstaller
{
    SystemError lastSystemError (const juce::File& path)
    {
        return { errno, path };
    }
}
