#pragma once

// The names a run gives its entries beside a destination, each written into its journal first.

#include "engine/common/SystemError.h"
#include "engine/transaction/Journal.h"

#include <functional>

namespace nativeInstaller
{
    // The two names of a run's beside a destination: the staged copy's (".new-"), which a removal also
    // gives an item it deletes, and the backup's (".old-").
    enum class RunName { staged, backup };

    // Makes an entry at one of the item's names of the run's with `make`, which creates it there (a copy, or
    // a rename that never replaces anything) and fails with EEXIST or ENOTEMPTY when something holds the
    // name already. Then the item gets a fresh identifier for that name, written into the journal on the
    // disk before the next try, so that the journal always names every entry of the run's; what held the
    // name is never used, moved or deleted. Gives up after a few names, with the last try's failure, and
    // also when the journal cannot be written.
    SystemStep makeAtRunName (Journal& journal, int item, RunName which, const std::function<SystemStep (const juce::File&)>& make);

    // Moves an entry to one of the item's names of the run's, by makeAtRunName.
    SystemStep moveToRunName (Journal& journal, int item, RunName which, const juce::File& entry);

    // Moves the item's destination, in its held folder, to one of the item's names of the run's, which lie
    // in the same folder.
    SystemStep moveToRunNameIn (Journal& journal, int item, RunName which, int folderDescriptor);

    // The item's name of the run's, as the journal holds it now.
    const juce::File& runName (const Journal& journal, int item, RunName which);
}
