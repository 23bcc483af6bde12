#pragma once

// Small files of the installer's own that survive a power cut: written, read and deleted durably.

#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // Replaces a small file's contents as one step that survives a power cut: the text goes into a fresh
    // private file beside it, which is flushed and renamed over the file, and then the folder is flushed.
    // A crash leaves the old contents or the new, never a mix. Never follows a link at the temporary name.
    // Fails with the error of the first call that failed.
    SystemStep replaceFileDurably (const juce::File& file, const juce::String& text);

    // The text of a small regular file that is the user's and private to the user, read without
    // following a link; nothing when it is anything else.
    std::optional<juce::String> readPrivateFile (const juce::File& file);

    // Deletes a file and flushes its folder, so that the deletion survives a power cut. Succeeds when the
    // file is gone, also when it was not there.
    SystemStep removeFileDurably (const juce::File& file);

    // Deletes what replacements in this folder left when a crash cut them short: the user's own regular
    // files with a replacement's temporary name. Only a run that no other run can be writing beside may
    // call it.
    void removeUnfinishedReplacements (const juce::File& folder);
}
