#pragma once

// Telling whether a file is still exactly the one an installation placed.

#include "engine/common/SystemError.h"
#include "engine/files/ItemOperations.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    enum class Likeness
    {
        same,        // a regular file of this size whose bytes have this digest
        different    // anything else at the path, or nothing; also when a stop request ended the reading
    };

    // Compares what is at the path with a file of this size and SHA-256 (64 lower-case hexadecimal digits),
    // without following a link and without blocking: a FIFO or device that took the file's place is
    // different, and a file of another size is not read. `read`, when given, gets the identity of the file
    // that was opened, so that what is later deleted can be that very file. Fails when the file could not be
    // opened or read.
    SystemFallible<Likeness> likenessOf (const juce::File& file, juce::int64 size, const juce::String& sha256,
                                         std::optional<EntryIdentity>* read = nullptr);
}
