/*
 * Builds the Outcome values that report a failure or a refusal, and gives each Reason its text
 * name. Both builders start from a default Outcome and set only what they are given, so the step,
 * the byte counts and the lists stay empty until the caller sets them on the returned value.
 */
#include "engine/common/Outcome.h"

namespace nativeInstaller
{
    // The result code is fixed at resultFailed here. The reason is taken unchecked, so
    // Reason::none would give a failure whose name reads "none".
    Outcome failedOutcome (Reason reason, const juce::File& path)
    {
        Outcome outcome;
        outcome.resultCode = resultFailed;
        outcome.reason = reason;
        outcome.path = path;
        return outcome;
    }

    // Unlike failedOutcome, this leaves the code to the caller and fills `text` rather than
    // `path`, which stays an empty juce::File.
    Outcome refusedOutcome (Reason reason, int resultCode, const juce::String& text)
    {
        Outcome outcome;
        outcome.resultCode = resultCode;
        outcome.reason = reason;
        outcome.text = text;
        return outcome;
    }

    juce::String reasonName (Reason reason)
    {
        // The names are spelled out by hand, so renaming an enumerator does not change what is
        // returned. With no default case, a compiler that warns about unhandled enumerators can
        // point at a newly added one.
        switch (reason)
        {
            case Reason::none:                       return "none";
            case Reason::notAccepted:                return "notAccepted";
            case Reason::notConfirmed:               return "notConfirmed";
            case Reason::switchNotUnderstood:        return "switchNotUnderstood";
            case Reason::noVst3Folder:               return "noVst3Folder";
            case Reason::folderTextRefused:          return "folderTextRefused";
            case Reason::noDisplay:                  return "noDisplay";
            case Reason::notEnoughSpace:             return "notEnoughSpace";
            case Reason::folderNotWritable:          return "folderNotWritable";
            case Reason::notAFolder:                 return "notAFolder";
            case Reason::driveMissing:               return "driveMissing";
            case Reason::linkLeadsNowhere:           return "linkLeadsNowhere";
            case Reason::driveFailed:                return "driveFailed";
            case Reason::noRoomForFiles:             return "noRoomForFiles";
            case Reason::anotherInstallationRunning: return "anotherInstallationRunning";
            case Reason::notYourHome:                return "notYourHome";
            case Reason::needsAdministrator:         return "needsAdministrator";
            case Reason::installerDamaged:           return "installerDamaged";
            case Reason::fileUnreadable:             return "fileUnreadable";
            case Reason::interrupted:                return "interrupted";
            case Reason::checkInterrupted:           return "checkInterrupted";
            case Reason::previousVersionKeptAside:   return "previousVersionKeptAside";
            case Reason::newVersionLeftInPlace:      return "newVersionLeftInPlace";
            case Reason::newerVersionInstalled:      return "newerVersionInstalled";
            case Reason::nothingInstalled:           return "nothingInstalled";
            case Reason::pathTooLong:                return "pathTooLong";
            case Reason::unexpected:                 return "unexpected";
        }

        // Reached only by a value that matches no case, such as an integer cast to Reason; it then
        // reads the same as Reason::unexpected.
        return "unexpected";
    }
}
