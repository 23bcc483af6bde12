#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace nativeInstaller
{
    // Bytes done over bytes to do across extraction, digests, staging and verification. The installing
    // thread writes it; any other thread may read it at any time.
    struct Progress
    {
        std::atomic<juce::int64> done { 0 };
        std::atomic<juce::int64> total { 0 };
        std::atomic<bool> waitingForAnotherInstallation { false };   // while the lock is held by another run
    };
}
