#pragma once

#include "engine/common/Outcome.h"
#include "engine/operations/Installation.h"
#include "engine/operations/Removal.h"
#include "engine/operations/Verification.h"

// What the user is told of a failure, beside the doors: where the operations' failures (the step that
// failed, the archive's refusals, the transaction's steps, the system's error numbers) become the one
// Outcome a door returns, with the reason and the name of the step that failed.
namespace nativeInstaller
{
    Outcome outcomeOfInstallation (const InstallationFailure& failure);

    Outcome outcomeOfVerification (const VerificationFailure& failure);

    Outcome outcomeOfRemoval (const RemovalFailure& failure);
}
