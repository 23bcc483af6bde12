#pragma once

// What a run leaves of its own once it has ended, and what runs whose journals are gone left.

#include "engine/common/SystemError.h"
#include "engine/transaction/Journal.h"


namespace nativeInstaller
{
    // Succeeds when one can tell whether something is at this path; fails with what keeps one from telling
    // (a drive that stopped answering, ENOTCONN or EIO). Nothing is gone that cannot be looked at.
    SystemStep lookAt (const juce::File& entry);

    // Once a run has ended, and its rollback or commit has done what it could: deletes what is left of its
    // staged copies and its extraction folder, as the journal names them. Succeeds when the journal names
    // nothing left and may go; otherwise fails with the first entry of the run's that is still there or
    // cannot be looked at (its items aside included: EEXIST), and why.
    SystemStep removeLeftoversOfRun (const Journal& journal);

    // The user's own entries beside these destinations under the names a run gives its staged copies and
    // items aside (the destination's name, ".new-" or ".old-", a run identifier), for the caller to tell
    // when no journal names them: what a run left whose journal is gone. Nothing here touches them.
    juce::Array<juce::File> runNamedEntriesBeside (const juce::Array<juce::File>& destinations);
}
