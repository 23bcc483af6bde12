#pragma once

#include "engine/common/ResultCodes.h"

#include <juce_core/juce_core.h>

// What came of one run of any mode, as a door returns it: the result code, the reason the user is told
// and what it names.
namespace nativeInstaller
{
    // Why a mode did not succeed, as the user is told it. The names that reasonName gives are stable: logs
    // and scripts read them.
    enum class Reason
    {
        none,                          // it succeeded
        notAccepted,                   // the licence was not accepted: "/ACCEPTLICENSE" is missing
        notConfirmed,                  // a removal without "/S"
        switchNotUnderstood,           // `text` is a token of the command line that the mode does not take
        noVst3Folder,                  // an installation without "/VST3DIR="
        folderTextRefused,             // `text` is a folder text that cannot be taken as it stands
        noDisplay,                     // the wizard was asked for where no window can be opened
        notEnoughSpace,                // `path` is the folder on the volume; see bytesNeeded and bytesFree
        folderNotWritable,             // `path` is the folder
        notAFolder,                    // `path` is the file that stands where a folder must be
        driveMissing,                  // `path` links to, or lies on, a volume that is not there
        linkLeadsNowhere,              // `path` is a link to a folder that is not there, on a volume that is mounted
        driveFailed,                   // `path` is a folder on a drive that gives I/O errors or stopped answering
        noRoomForFiles,                // `path` is the folder on a file system with bytes free but no room for more files
        anotherInstallationRunning,
        notYourHome,                   // `path` is another user's folder that a run as root would change
        needsAdministrator,            // "/ALLUSERS" in a run that is not root's
        installerDamaged,              // the payload was refused or a file does not match its digest
        fileUnreadable,                // `path` is a file that is there and cannot be read
        interrupted,                   // a termination signal
        checkInterrupted,              // a termination signal ended a check (/VERIFY, /STATUS), which changes nothing
        previousVersionKeptAside,      // a rollback left `keptAside` aside, and perhaps `leftInPlace`
        newVersionLeftInPlace,         // a rollback could not take `leftInPlace` out again
        newerVersionInstalled,         // `text` is the installed version, `path` the installed VST3 bundle
        nothingInstalled,              // a removal found nothing in `path`, the VST3 folder: it succeeds
        pathTooLong,                   // `path`, or a name in it, is longer than the system takes
        unexpected
    };

    // What came of one run of any mode: its exit code, why it did not succeed, and what the reason names.
    struct Outcome
    {
        int resultCode = resultSuccess;
        Reason reason = Reason::none;
        juce::String step;             // the name of the step that failed, for the log; empty for a refusal
        juce::File path;
        juce::String text;
        juce::int64 bytesNeeded = 0;
        juce::int64 bytesFree = 0;
        juce::StringArray findings;    // a verification's: "<finding> <absolute path>", one a line
        juce::String report;           // a status's JSON object, for standard output

        // What a rollback could not undo, which the next run finishes: previous items under their
        // ".old-" names, and new items still at their destinations.
        juce::Array<juce::File> keptAside;
        juce::Array<juce::File> leftInPlace;

        // What a failed run found at its names or the items' places that it had not made, and left where it
        // is (each told as "kept <path>"): another product's bundle, and the previous item beside it.
        juce::Array<juce::File> keptOthers;

        // What the run did first about an interrupted earlier run's journal: it completed it, so something
        // was changed even if this run then failed before its own first change; or it could not.
        enum class EarlierRun { none, completed, notCompleted };
        EarlierRun earlierRun = EarlierRun::none;

        // A removal that committed, then could not delete what is in `path`: the rest is gone.
        bool removedInPart = false;
    };

    Outcome failedOutcome (Reason reason, const juce::File& path = {});

    // A refusal that names a text of the command line, with the result code the mode gives it.
    Outcome refusedOutcome (Reason reason, int resultCode, const juce::String& text = {});

    juce::String reasonName (Reason reason);
}
