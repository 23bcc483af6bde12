#pragma once

// Finishing what interrupted runs left, from their journals, before a run does anything else.

#include "engine/common/Fallible.h"
#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // A step of the recovery that failed: what the system said, about the entry it concerns.
    struct RecoveryFailure
    {
        SystemError error;
    };

    // Finishes what the runs that this user's journals name left, exactly: a run stopped before its
    // commit gets every previous item put back where it was and every new item taken out; one stopped
    // after it gets what the commit would have removed removed. It moves and deletes only entries that
    // still have the identities the journal gives them; anything else at their names (a bundle the user
    // put in the item's place since, another user's entry) stays where it is and is named (EntryIdentity.h),
    // and so then does the previous item, aside. Then its extraction folder goes, and its journal. A journal that cannot be finished stays for the
    // next run, and the failure names the entry that could not be moved. The caller holds the installation
    // lock. Every run calls this first, before it looks at the space or at what is installed. Yields the
    // number of runs it finished.
    Fallible<int, RecoveryFailure> finishInterruptedRuns();
}
