#pragma once

#include "engine/operations/Verification.h"

#include <optional>

// The status mode's operation: what is installed for a VST3 folder, told as one JSON object.
namespace nativeInstaller
{
    // What a management tool needs to decide whether to act: whether an installation is there for this
    // VST3 folder, which, since when, and whether it is whole.
    struct InstallationStatus
    {
        bool installed = false;           // the VST3 bundle is there, or the record names this folder
        juce::String version;             // the bundle's Info.plist, else the record's; empty when unknown or the bundle is gone
        juce::String installerVersion;    // the record's; empty without one
        juce::String time;                // the record's; empty without one
        juce::File vst3Folder;
        juce::Array<juce::File> destinations;   // the four items' places, in the installation's order
        bool whole = false;               // /VERIFY would find nothing but entries of the user's inside the items
        std::optional<bool> intact;       // the installed files match the record; without one, true when whole
    };

    // How the installed version stands to the payload's: "older", "same", "newer", or "unknown" when no
    // version can be told.
    juce::String comparisonWithPayload (const juce::String& installedVersion);

    // Checks the installation as verifyInstallation does (under the lock, after the interrupted runs are
    // finished, changing nothing), and reads its record.
    Fallible<InstallationStatus, VerificationFailure> installationStatus (ArchiveBytes archive, const juce::File& vst3Folder,
                                                                          juce::RelativeTime lockPatience);

    // One JSON object on one line: "installed", "allUsers", "version", "installerVersion", "time" (null
    // where unknown), "vst3Folder", "destinations", "whole", "payloadVersion", "comparison" and "intact"
    // (null where it cannot be told).
    juce::String statusText (const InstallationStatus& status, bool allUsers);

    // The one JSON object of a status that could not be told: "error", the reason's name, and
    // "payloadVersion".
    juce::String statusErrorText (const juce::String& reasonName);
}
