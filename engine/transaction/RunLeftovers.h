#pragma once

#include "engine/transaction/Journal.h"

#include <optional>

namespace nativeInstaller
{
    // The error number that keeps one from telling whether something is at this path (a drive that stopped
    // answering, ENOTCONN or EIO), or 0 when it can be told. Nothing is gone that cannot be looked at.
    int lookingFault (const juce::File& entry);

    // An entry of a run's that is still there when the run ends, and why it could not be deleted.
    struct LeftEntry
    {
        juce::File entry;
        int systemError = 0;
    };

    // Once a run has ended, and its rollback or commit has done what it could: deletes what is left of its
    // staged copies and its extraction folder, as the journal names them, and yields the first entry of
    // the run's that is still there or cannot be looked at (its items aside included), or none when the
    // journal names nothing left and may go.
    std::optional<LeftEntry> removeLeftoversOfRun (const Journal& journal);

    // The user's own entries beside these destinations under the names a run gives its staged copies and
    // items aside (the destination's name, ".new-" or ".old-", a run identifier), for the caller to tell
    // when no journal names them: what a run left whose journal is gone. Nothing here touches them.
    juce::Array<juce::File> runNamedEntriesBeside (const juce::Array<juce::File>& destinations);
}
