#pragma once

#include "engine/common/Progress.h"

namespace nativeInstaller
{
    // Makes the running installation count its work into a Progress for as long as it lives; without one,
    // the counting below does nothing.
    class ProgressCount
    {
    public:
        explicit ProgressCount (Progress* progress);
        ~ProgressCount();

        JUCE_DECLARE_NON_COPYABLE (ProgressCount)
    };

    // Says whether the installation is waiting for another one to let go of the lock.
    void setWaitingForAnotherInstallation (bool waiting);

    // Sets the bytes the whole installation works through, once they are known.
    void setProgressTotal (juce::int64 bytes);

    // Adds bytes worked through; called once per chunk, file or item, never per byte.
    void countProgress (juce::int64 bytes);
}
