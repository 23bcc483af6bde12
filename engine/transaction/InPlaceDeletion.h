#pragma once

#include "engine/files/ItemOperations.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // An entry that a removal deletes where it stands, inside an item that keeps entries of the user's and
    // so cannot be moved aside whole: a placed file, with the size and SHA-256 it must still have (a file
    // that has changed since is the user's and stays), or a folder the installation made, deleted once it
    // is empty (`sha256` empty).
    struct InPlaceDeletion
    {
        juce::File entry;
        juce::int64 size = 0;
        juce::String sha256;

        bool isFolder() const { return sha256.isEmpty(); }
    };

    // Deletes the entry if it is still what the removal judged it: a file of the size and digest given, the
    // running user's; a folder that is empty. What is gone already, a file that changed and a folder that
    // holds something again stay as they are and count as done. Fails when the file cannot be read or a
    // deletion fails, with `fault` saying where.
    bool deleteInPlace (const InPlaceDeletion& deletion, DeletionFault& fault);
}
