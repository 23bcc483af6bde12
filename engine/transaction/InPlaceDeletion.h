#pragma once

// Deleting, where it stands, what a removal takes out of an item that keeps entries of the user's.

#include "engine/files/ItemOperations.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // An entry that a removal deletes where it stands, inside an item that keeps entries of the user's and
    // so cannot be moved aside whole: a placed file, with the size and SHA-256 it must still have (a file
    // that has changed since is the user's and stays), or a folder the installation made, deleted once it
    // is empty (`sha256` empty). `identity` is the entry's as the removal judged it (a file's as its digest
    // read it); a journal of an earlier installer names none.
    struct InPlaceDeletion
    {
        juce::File entry;
        juce::int64 size = 0;
        juce::String sha256;
        std::optional<EntryIdentity> identity {};

        bool isFolder() const { return sha256.isEmpty(); }
    };

    // Deletes the entry if it is still what the removal judged it: a file of the size and digest given, the
    // running user's; a folder that is empty; either the very entry judged, by its identity, in its folder
    // reached from "/" (whatever holds the name is looked at and deleted through that folder). What is gone
    // already, a file that changed and a folder that holds something again stay as they are and count as
    // done; so does another entry put at the name, which is named (`kept <path>`). Fails when the file
    // cannot be read or a deletion fails, with the folder it happened in.
    DeletionStep deleteInPlace (const InPlaceDeletion& deletion);
}
