#pragma once

#include "engine/common/Outcome.h"
#include "engine/operations/LockedRun.h"
#include "engine/operations/Removal.h"
#include "engine/operations/Verification.h"
#include "engine/payload/Payload.h"
#include "engine/transaction/Recovery.h"
#include "engine/transaction/SpaceCheck.h"
#include "engine/transaction/Transaction.h"

#include <optional>

// Where the engine's own failures (the archive's refusals, the transaction's failed steps, the system's
// error numbers) become the reasons a user is told, in one place.
namespace nativeInstaller
{
    // A step on this folder failed with this error number (errno).
    Outcome outcomeOfSystemError (int systemError, const juce::File& folder, const juce::Array<SpaceNeed>& needs);

    // The run could not start (LockedRun.h): the lock was not had, because another run held it past the
    // wait (told with the lock file's path) or, with an error, the private folder or the lock file could not
    // be made; a stop was requested, told with the mode's reason for it; or an interrupted run could not be
    // finished.
    Outcome outcomeOfRunStart (const RunStartFailure& failure, Reason stopped);

    Outcome outcomeOfShortfall (const SpaceShortfall& shortfall);

    // A folder whose nearest existing ancestor is where volumes are mounted (/Volumes, /media, /mnt, ...)
    // but not the mount point of one: it lies on a volume that is not mounted, and making it would put it
    // on the startup disk instead. driveMissing, before anything is made.
    std::optional<Outcome> outcomeOfUnmountedVolume (const juce::File& folder);

    // An error number that says the drive gives I/O errors or stopped answering (EIO, ENXIO, ENODEV,
    // ENOTCONN, ESTALE and the like): driveFailed.
    bool isDriveFailure (int systemError);

    // The archive was refused, with what the system said at the call that failed, if one did; the
    // extraction was made in a work folder inside the temporary folder.
    Outcome outcomeOfRefusal (Refusal refusal, const ExtractionFault& fault, const juce::File& temporaryFolder,
                              const juce::Array<SpaceNeed>& needs);

    Outcome outcomeOfTransaction (const TransactionFault& fault, const juce::Array<SpaceNeed>& needs);

    Outcome outcomeOfVerification (const VerificationFailure& failure);

    Outcome outcomeOfRecovery (const RecoveryFault& fault);

    Outcome outcomeOfNewerVersion (const juce::String& installedVersion, const juce::File& installedBundle);

    Outcome outcomeOfRemoval (const RemovalFailure& failure);
}
