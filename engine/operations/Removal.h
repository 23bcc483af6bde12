#pragma once

#include "engine/common/Fallible.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    enum class RemovalFailure
    {
        lockNotObtained,   // another installation held it past the wait; with `systemError`, `folder` could not be made
        stopRequested,
        itemNotMoved       // a move or a flush in `folder` failed with `systemError`
    };

    enum class RemovalDone
    {
        removed,
        nothingInstalled   // the folder holds no VST3 bundle and no record names it: nothing was touched
    };

    struct RemovalFault
    {
        RemovalFailure step;
        int systemError = 0;
        juce::File folder;
    };

    // Removes the four items installed for this VST3 folder as one transaction, holding the installation
    // lock. It first deals with what an interrupted run left, as an installation does; then it moves every
    // present item aside under a ".old-" name beside it and flushes the folders; only then does it give
    // each one up (a rename to a ".new-" name, which every run deletes and never puts back), flush again
    // and delete them. Files beside the items stay; the documents' folder and the vendor's folder above it
    // go when they are left empty. An item that is a symbolic link is removed as a link.
    //
    // Succeeds when the items are gone, or when this VST3 folder holds no installation, which it then
    // leaves alone with everything else. Fails, with every item back at its place, when one could not be
    // moved, a flush failed or a stop was requested before the commit.
    Fallible<RemovalDone, RemovalFault> removeInstallation (const juce::File& vst3Folder);
}
