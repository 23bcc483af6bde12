/*
 * Runs the attempt at least once, even with zero patience, and repeats it 10 ms after each failure
 * until it succeeds, a stop is requested or the deadline passes.
 */
#include "engine/common/Retrying.h"

#include "engine/common/StopRequest.h"

namespace nativeInstaller
{
    bool retryWithPatience (juce::RelativeTime patience, const std::function<bool()>& attempt)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + patience.inSeconds() * 1000.0;

        for (;;)
        {
            if (attempt())
                return true;

            if (stopRequested() || juce::Time::getMillisecondCounterHiRes() >= deadline)
                return false;

            juce::Thread::sleep (10);
        }
    }
}
