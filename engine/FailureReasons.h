#pragma once

#include "engine/Installer.h"
#include "engine/Payload.h"
#include "engine/SpaceCheck.h"
#include "engine/Transaction.h"

// Where the engine's own failures (the archive's refusals, the transaction's failed steps, the system's
// error numbers) become the reasons a user is told, in one place.
namespace nativeInstaller
{
    Outcome failedOutcome (Reason reason, const juce::File& path = {});

    juce::String reasonName (Reason reason);

    // A step on this folder failed with this error number (errno).
    Outcome outcomeOfSystemError (int systemError, const juce::File& folder, const juce::Array<SpaceNeed>& needs);

    Outcome outcomeOfShortfall (const SpaceShortfall& shortfall);

    // The archive was refused; the extraction needed these bytes in this folder.
    Outcome outcomeOfRefusal (Refusal refusal, const SpaceNeed& extraction);

    Outcome outcomeOfTransaction (const TransactionFault& fault, const juce::Array<SpaceNeed>& needs);
}
