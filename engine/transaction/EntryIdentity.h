#pragma once

// Acting on an entry only while it is still the one a run made or moved.

#include "engine/common/SystemError.h"
#include "engine/files/ItemOperations.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // The journal keeps the identity (ItemOperations.h) of each entry a run made or moved, so that a later
    // step, or the recovery of the run, acts on an entry only when it is still the one the run made or
    // moved, never on whatever has since been put at its name.

    // The identity of the entry at this name, not following a link; none when nothing is there.
    std::optional<EntryIdentity> identityOf (const juce::File& entry);

    // True when the entry at this name is the one with this identity: its inode, on the device named, or
    // where the folder holding it is no longer on that device (its volume mounted again since, with
    // another number), on that folder's device. Its owner is removeItem's to judge.
    bool isEntryOfRun (const juce::File& entry, const std::optional<EntryIdentity>& identity);

    // The same for the entry at a name in a held folder.
    bool isEntryOfRunIn (int folderDescriptor, const juce::String& name, const std::optional<EntryIdentity>& identity);

    // Moves the run's entry to another name in the folder that holds both, and makes sure that what
    // arrived is the entry of this identity (or, without one, the user's own): an entry swapped in at the
    // name since it was judged goes back to that name and is kept. Fails when the move fails.
    enum class MoveOfRun { done, keptAnother };
    SystemFallible<MoveOfRun> moveEntryOfRun (const juce::File& entry, const juce::File& target, const std::optional<EntryIdentity>& identity);

    // Leaves an entry of the same name that is not the run's where it is, and says so on standard error
    // and in the log ("kept <path>").
    void keep (const juce::File& entry);

    // Deletes the entry at this name when it is the run's (removeItem, ItemOperations.h). One that is not,
    // or that holds another user's entries, which removeItem leaves, is kept: it never makes the run, or a
    // later one, fail. Succeeds when nothing of the run's is left there; otherwise fails with where the
    // deletion failed.
    DeletionStep removeEntryOfRun (const juce::File& entry, const std::optional<EntryIdentity>& identity);
}
