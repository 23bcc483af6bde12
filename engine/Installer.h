#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The engine's front door: one installation, and what came of it in terms a user can act on.
namespace nativeInstaller
{
    // Why an installation did not succeed, as the user is told it.
    enum class Reason
    {
        none,                          // it succeeded
        notEnoughSpace,                // `path` is the folder on the volume; see bytesNeeded and bytesFree
        folderNotWritable,             // `path` is the folder
        notAFolder,                    // `path` is the file that stands where a folder must be
        driveMissing,                  // `path` links to, or lies on, a volume that is not there
        anotherInstallationRunning,
        installerDamaged,              // the payload was refused or a file does not match its digest
        interrupted,                   // a termination signal
        previousVersionKeptAside,      // `path` is the previous item under its ".old-" name
        unexpected
    };

    struct Outcome
    {
        int resultCode = 0;            // ResultCodes.h
        Reason reason = Reason::none;
        juce::File path;
        juce::int64 bytesNeeded = 0;
        juce::int64 bytesFree = 0;
    };

    // Bytes done over bytes to do across extraction, digests, staging and verification. The installing
    // thread writes it; any other thread may read it at any time.
    struct Progress
    {
        std::atomic<juce::int64> done { 0 };
        std::atomic<juce::int64> total { 0 };
    };

    // Runs one installation from an argument text in command-line form ("/ACCEPTLICENSE", "/VST3DIR=",
    // "/LOG="), reporting its progress where one is given.
    Outcome installFromArguments (const juce::String& arguments, Progress* progress = nullptr);

    // The silent modes that look after an installation that is there. Each takes the whole command line;
    // its last "/VST3DIR=" names the VST3 folder as for an installation, and without one the per-user
    // VST3 folder is meant. A folder text that an installation would refuse ends either with 3.

    // What "/VERIFY" found: one line per finding, "<finding> <absolute path>", and its exit code: 0 when
    // the installation is whole, 1 when something was found, 3 when it could not check.
    struct VerificationReport
    {
        int resultCode = 0;
        juce::StringArray findings;
    };

    VerificationReport verifyFromArguments (const juce::String& arguments);

    // "/UNINSTALL /S": removes the installation; 0 when its items are gone, 3 when nothing was removed.
    int uninstallFromArguments (const juce::String& arguments);
}
