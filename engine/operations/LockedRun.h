#pragma once

#include "engine/common/SystemError.h"
#include "engine/locks/InstallationLock.h"
#include "engine/transaction/InstallationRecord.h"

// The start that every mode reading or changing an installation makes, in one place: it takes the
// installation lock, waiting as long as the run was given, finishes what interrupted runs left, and then
// reads the record, which the recovery may have changed. The mode acts while the run holds the lock.
namespace nativeInstaller
{
    enum class RunStartStep
    {
        lockNotObtained,   // another run held the lock past the wait; with an error, the private folder or the lock file could not be made
        stopRequested,     // while the run waited for the lock, or as soon as it had it
        recoveryFailed     // an interrupted run could not be finished: the error's entry could not be moved
    };

    // The step's stable name, for the log.
    juce::String stepName (RunStartStep step);

    struct RunStartFailure
    {
        RunStartStep step;
        SystemError error {};
    };

    // What a run that holds the lock starts from.
    struct RunStart
    {
        int earlierRunsFinished = 0;
        RecordReading record;
    };

    // Holds the installation lock for as long as it lives, once start() succeeded.
    class LockedRun
    {
    public:
        explicit LockedRun (juce::RelativeTime lockPatience);

        const Fallible<RunStart, RunStartFailure>& start() const noexcept { return started; }

    private:
        const Fallible<InstallationLock, LockFailure> lock;
        const Fallible<RunStart, RunStartFailure> started;

        JUCE_DECLARE_NON_COPYABLE (LockedRun)
    };
}
