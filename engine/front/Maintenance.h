#pragma once

#include "engine/common/Outcome.h"

#include <juce_core/juce_core.h>

#include <optional>

// What the wizard needs to look after an installation that is already there: where it is and which
// version, what a removal would take and keep, and the removal itself.
namespace nativeInstaller
{
    // How the installed version stands against the payload's.
    enum class Standing
    {
        older,   // the payload updates it; also when the installed version cannot be told
        same,    // the payload repairs it
        newer    // going back to the payload's version needs an explicit choice
    };

    // How an installed version stands against the payload's.
    Standing standingOf (const juce::String& installedVersion);

    struct InstallationFound
    {
        juce::File vst3Folder;
        juce::String installedVersion;   // empty when neither the bundle nor the record tells it
        juce::String payloadVersion;
        Standing standing = Standing::older;
    };

    // The installation the record names, else the VST3 bundle in the per-user VST3 folder; nothing when
    // neither is there.
    std::optional<InstallationFound> findInstallation();

    // The version installed for this VST3 folder, from the record or the bundle; empty when neither tells.
    juce::String installedVersionIn (const juce::File& vst3Folder);

    // The VST3 folder of the recorded installation that an installation into this folder moves, when
    // the record names another folder and the bundle is there.
    std::optional<juce::File> installationMovedBy (const juce::File& vst3Folder);

    // Where an installation for this VST3 folder puts the VST3 bundle and the Audio Unit.
    juce::File installedVst3Bundle (const juce::File& vst3Folder);
    juce::File installedAudioUnit();

    // Where it puts each of its four items, in the payload's order: the VST3 bundle, the Audio Unit, the
    // instructions folder and the notices file.
    juce::Array<juce::File> installedItems (const juce::File& vst3Folder);

    // The folder a user finds what a removal that committed could not delete in: for a path under an
    // item's temporary name (".new-", ".old-"), the folder that holds the item; any other path stays.
    juce::File folderOfWhatIsLeft (const juce::File& leftOver);

    // What removing the installation for this VST3 folder takes away, and the user's own files that stay.
    struct RemovalList
    {
        juce::Array<juce::File> removed;
        juce::Array<juce::File> kept;
    };

    RemovalList removalListFor (const juce::File& vst3Folder);

    // Removes the installation for this VST3 folder as "/UNINSTALL /S" does, writing the log that the
    // log file text names (none when empty), waiting for another installation up to the patience given.
    Outcome removeInstallationFrom (const juce::File& vst3Folder, const juce::String& logFile, juce::RelativeTime lockPatience);
}
