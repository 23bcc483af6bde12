#pragma once

#include "Payload.h"

namespace nativeInstaller
{
    // One payload item that is installed as a unit: copied next to its destination as `staged`,
    // swapped in with the previous destination moved aside to `backup`, and put back on failure.
    struct Change
    {
        juce::File source;
        juce::File destination;
        juce::File staged;
        juce::File backup;
        bool backedUp = false;
        bool placed = false;
    };

    struct TransactionInputs
    {
        juce::File vst3Folder;
        juce::File homeFolder;
        juce::File workFolder;
        ManifestFiles files;
    };

    // Places the four extracted payload items at their destinations as one transaction: stage, swap,
    // verify against the manifest and make the plug-in executables executable, then commit. Before it
    // stages, it deals with what an interrupted run left beside the destinations. Returns true only once
    // every new item is on the disk itself, so that it survives a power cut. Returns false, with every
    // destination as it was before, when any step fails, when a stop is requested before the commit, or
    // when an exception leaves it.
    //
    // The caller holds the installation lock, so no other run changes the destinations meanwhile.
    bool runTransaction (const TransactionInputs& inputs);
}
