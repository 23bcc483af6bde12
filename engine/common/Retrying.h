#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace nativeInstaller
{
    // Tries until the attempt succeeds, a stop is requested or the patience has run out, a few
    // milliseconds apart; true when the attempt succeeded. The wait is measured on the monotonic clock,
    // so a change of the system's time neither shortens nor lengthens it.
    bool retryWithPatience (juce::RelativeTime patience, const std::function<bool()>& attempt);
}
