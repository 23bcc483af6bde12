#pragma once

#include "engine/payload/Payload.h"

namespace nativeInstaller
{
    // What is wrong with one path of an installation.
    enum class FindingKind
    {
        missing,         // a whole item, or a file the manifest lists
        changed,         // a file whose bytes differ from its digest, or an entry of another kind than installed
        notExecutable,   // a plug-in executable without execute permission for owner, group and others
        unexpected       // a file or folder inside an item that the manifest does not list
    };

    struct Finding
    {
        FindingKind kind;
        juce::File file;
    };

    using Findings = juce::Array<Finding>;

    // Why an installation could not be checked.
    enum class VerificationStep
    {
        lockNotObtained,        // another installation held it past the wait; with `systemError`, `file` could not be made
        recoveryFailed,         // an interrupted run could not be finished: `file` could not be moved
        workFolderNotCreated,   // in `file`, the temporary folder, with `systemError`
        archiveRefused,
        fileUnreadable,         // `file` is there and could not be read
        stopRequested
    };

    struct VerificationFailure
    {
        VerificationFailure (VerificationStep failedStep, const juce::File& failedFile = {}, int error = 0)
            : step (failedStep), file (failedFile), systemError (error) {}

        VerificationStep step;
        juce::File file;
        int systemError;
    };

    // The word that names a finding on the command line.
    juce::String findingName (FindingKind kind);

    // Checks the four items installed for this VST3 folder against the manifest of the archive, holding the
    // installation lock so that no installation is halfway meanwhile, and changes nothing beside them. The
    // archive is extracted and checked in a private temporary folder by the installation's own rules, and
    // that folder is removed on every way out. Yields the findings, item by item in the installation's
    // order (none when the installation is whole), or why it could not check.
    Fallible<Findings, VerificationFailure> verifyInstallation (ArchiveBytes archive, const juce::File& vst3Folder);
}
