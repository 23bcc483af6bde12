#pragma once

#include "engine/common/Outcome.h"
#include "engine/operations/Removal.h"
#include "engine/operations/Verification.h"
#include "engine/payload/Payload.h"
#include "engine/transaction/Recovery.h"
#include "engine/transaction/SpaceCheck.h"
#include "engine/transaction/Transaction.h"

// Where the engine's own failures (the archive's refusals, the transaction's failed steps, the system's
// error numbers) become the reasons a user is told, in one place.
namespace nativeInstaller
{
    // A step on this folder failed with this error number (errno).
    Outcome outcomeOfSystemError (int systemError, const juce::File& folder, const juce::Array<SpaceNeed>& needs);

    // The installation lock was not had: another run held it past the wait, or, with an error number, the
    // private folder or the lock file at this path could not be made.
    Outcome outcomeOfLock (int systemError, const juce::File& path);

    Outcome outcomeOfShortfall (const SpaceShortfall& shortfall);

    // The archive was refused; the extraction needed these bytes in this folder.
    Outcome outcomeOfRefusal (Refusal refusal, const SpaceNeed& extraction);

    Outcome outcomeOfTransaction (const TransactionFault& fault, const juce::Array<SpaceNeed>& needs);

    Outcome outcomeOfVerification (const VerificationFailure& failure);

    Outcome outcomeOfRecovery (const RecoveryFault& fault);

    Outcome outcomeOfNewerVersion (const juce::String& installedVersion, const juce::File& installedBundle);

    Outcome outcomeOfRemoval (const RemovalFault& fault);
}
