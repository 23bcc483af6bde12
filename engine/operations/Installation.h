#pragma once

#include "engine/operations/LockedRun.h"
#include "engine/payload/Extraction.h"
#include "engine/transaction/SpaceCheck.h"
#include "engine/transaction/Transaction.h"

#include <optional>

// The installation mode's operation: the payload archive installed into a VST3 folder as one transaction.
namespace nativeInstaller
{
    // The step at which an installation failed; stepName gives each a stable name for the log.
    enum class InstallationStep
    {
        runNotStarted,           // the lock or the recovery failed, as `start` says
        newerVersionInstalled,   // `installedVersion`, newer than the payload's, stands in `path`, its VST3 bundle
        volumeNotMounted,        // `path`, the VST3 folder, lies on a volume that is not mounted
        movedBundleNotRead,      // an entry of the recorded bundle in another VST3 folder, `error`'s, could not be read
        journalNotWritten,
        workFolderNotMade,       // in the temporary folder, `error`'s; `needs` as far as the archive lists a payload
        stopRequested,
        notEnoughSpace,          // `shortfall`
        archiveRefused,          // `refusal`, with `error` where the system had a part in it
        transactionFailed        // `transaction`
    };

    struct InstallationFailure
    {
        InstallationStep step;
        SystemError error {};
        RunStartFailure start { RunStartStep::lockNotObtained };
        juce::String installedVersion {};
        juce::File path {};
        juce::Array<SpaceNeed> needs {};   // what the run needs on each file system, once it is known
        SpaceShortfall shortfall {};
        Refusal refusal = Refusal::noEntries;
        std::optional<TransactionFailure> transaction {};
        bool earlierRunCompleted = false;  // an interrupted run was finished first, so something was changed
    };

    struct InstallationReport
    {
        juce::Array<juce::File> replaced;  // what of the user's the new items' own entries replaced
    };

    juce::String stepName (InstallationStep step);

    // One complete installation of the payload archive in these bytes (read in place, never copied) into
    // the given VST3 folder: starts as every mode does (LockedRun.h), waiting up to the lock patience given,
    // refuses to replace a newer version unless allowed to, writes its journal, extracts and checks the
    // archive in a private temporary folder, once it has found room for it and for the staged copies, and
    // runs the file transaction, which also takes out the recorded bundle when it lies in another VST3
    // folder (BundleMove.h). The temporary folder is removed on every way out.
    Fallible<InstallationReport, InstallationFailure> installArchive (const void* archiveData, size_t archiveSize,
                                                                      const juce::File& vst3Folder, bool allowDowngrade,
                                                                      juce::RelativeTime lockPatience);
}
