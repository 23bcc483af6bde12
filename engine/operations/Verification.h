#pragma once

#include "engine/common/PathText.h"
#include "engine/operations/LockedRun.h"
#include "engine/payload/Manifest.h"

#include <string>

// The verification mode's operation: the installed items checked against the payload's manifest, and the
// findings it makes.
namespace nativeInstaller
{
    // What is wrong with one path of an installation.
    enum class FindingKind
    {
        missing,         // a whole item, or a file the manifest lists
        changed,         // a file whose bytes differ from its digest, or an entry of another kind than installed
        notExecutable,   // a plug-in executable without execute permission for owner, group and others
        unexpected,      // a file or folder inside an item that the manifest does not list
        unreadable,      // a file that cannot be read, or a folder that cannot be searched
        notProtected     // for every user, a placed entry that is not root's, or that others may write
    };

    struct Finding
    {
        FindingKind kind;
        juce::File file;
        std::string bytes;   // the path exactly as the file system holds it, which need not be UTF-8
    };

    using Findings = juce::Array<Finding>;

    // Why an installation could not be checked.
    enum class VerificationStep
    {
        runNotStarted,   // the lock or the recovery failed, as `start` says
        archiveRefused,
        stopRequested
    };

    // The step's stable name, for the log.
    juce::String stepName (VerificationStep step);

    struct VerificationFailure
    {
        VerificationFailure (VerificationStep failedStep) : step (failedStep) {}
        VerificationFailure (const RunStartFailure& failure) : step (VerificationStep::runNotStarted), start (failure) {}

        VerificationStep step;
        RunStartFailure start { RunStartStep::lockNotObtained };
    };

    // The word that names a finding on the command line.
    juce::String findingName (FindingKind kind);

    // "<finding> <escaped path>": the line /VERIFY prints for a finding.
    juce::String findingLine (const Finding& finding);

    // Checks the four items installed for this VST3 folder against the manifest of the archive, holding the
    // installation lock so that no installation is halfway meanwhile (LockedRun.h, waiting up to the lock
    // patience given), and changes nothing beside them. The
    // archive is checked by the rules an installation applies before it extracts, and its manifest and
    // sizes are read from it in memory: nothing is extracted and nothing is written. Each installed entry
    // is looked at without following links and opened without blocking; its type and size come first, so
    // a FIFO, socket or device where a file belongs, or a file of another size, is `changed` without a byte
    // read. A stop request ends it between chunks of a file. Yields the findings, item by item in the
    // installation's order (none when the installation is whole), or why it could not check.
    Fallible<Findings, VerificationFailure> verifyInstallation (ArchiveBytes archive, const juce::File& vst3Folder,
                                                                juce::RelativeTime lockPatience);

    // The same, for a run that holds the lock already.
    Fallible<Findings, VerificationFailure> verifyHolding (ArchiveBytes archive, const juce::File& vst3Folder);
}
