#include "engine/operations/LockedRun.h"

#include "engine/common/RunLog.h"
#include "engine/common/StopRequest.h"
#include "engine/transaction/Recovery.h"

namespace nativeInstaller
{
    namespace
    {
        // A lock that could not be had because of the system is told with what it said, even when a stop
        // came meanwhile; one that another run held past a stop request was given up for the stop.
        Fallible<RunStart, RunStartFailure> startHolding (const Fallible<InstallationLock, LockFailure>& lock)
        {
            if (! lock && lock.failure().refused)
                return RunStartFailure { RunStartStep::lockNotObtained, *lock.failure().refused };

            if (! lock)
                return RunStartFailure { stopRequested() ? RunStartStep::stopRequested : RunStartStep::lockNotObtained };

            logStep ("lock taken");

            if (stopRequested())
                return RunStartFailure { RunStartStep::stopRequested };

            const auto recovered = finishInterruptedRuns();

            if (! recovered)
                return RunStartFailure { RunStartStep::recoveryFailed, recovered.failure().error };

            logStep ("earlier runs finished");
            return RunStart { *recovered, readRecord() };
        }
    }

    juce::String stepName (RunStartStep step)
    {
        switch (step)
        {
            case RunStartStep::lockNotObtained:  return "lockNotObtained";
            case RunStartStep::stopRequested:    return "stopRequested";
            case RunStartStep::recoveryFailed:   return "recoveryFailed";
        }

        return {};
    }

    LockedRun::LockedRun (juce::RelativeTime lockPatience)
        : lock (InstallationLock::take (lockPatience)), started (startHolding (lock))
    {
    }
}
