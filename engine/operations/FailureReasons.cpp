/*
 * Turns error numbers and failed steps into outcomes that carry a reason and, where one applies,
 * the folder or file concerned. The functions for a lock, a transaction, a verification and a
 * removal settle the steps whose meaning is plain and hand the rest, with its error number, to
 * outcomeOfSystemError. Where the number alone does not say what is in the way, that function
 * looks at the disk. No state is kept between calls, but the folder and its free space are read
 * when asked, so the answer describes that moment and not the moment of the failure.
 */
#include "engine/operations/FailureReasons.h"


#include <cerrno>
#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        // stat follows the link, so it fails when the target is gone, and also when the target
        // cannot be reached for another reason.
        bool isDanglingLink (const juce::File& item)
        {
            struct stat info {};
            return item.isSymbolicLink() && ::stat (item.getFullPathName().toRawUTF8(), &info) != 0;
        }

        // The folder itself, or the nearest ancestor of it that is there, link or not.
        juce::File nearestPresent (const juce::File& folder)
        {
            struct stat info {};
            auto candidate = folder;

            // lstat does not follow links, so a dangling link counts as present and is what the
            // walk returns. With only /a there, /a/b/c yields /a. The root is its own parent,
            // which ends the loop.
            while (::lstat (candidate.getFullPathName().toRawUTF8(), &info) != 0 && candidate.getParentDirectory() != candidate)
                candidate = candidate.getParentDirectory();

            return candidate;
        }

        // A folder that cannot be made or entered: something stands in its way. A link that leads
        // nowhere is taken for a drive that is not mounted.
        Outcome outcomeOfBlockedFolder (const juce::File& folder)
        {
            const auto blocking = nearestPresent (folder);

            // This must come before the folder test: a dangling link is no directory either and
            // would otherwise be told as notAFolder.
            if (isDanglingLink (blocking))
                return failedOutcome (Reason::driveMissing, blocking);

            if (! blocking.isDirectory())
                return failedOutcome (Reason::notAFolder, blocking);

            // The nearest entry is a usable folder, so nothing visible explains the failure, and
            // the folder asked for is named instead.
            return failedOutcome (Reason::unexpected, folder);
        }
    }

    Outcome outcomeOfSystemError (int systemError, const juce::File& folder, const juce::Array<SpaceNeed>& needs)
    {
        switch (systemError)
        {
            case ENOSPC:
            case EDQUOT:
                // The error number gives no amounts, so the needed and free bytes are worked out
                // now, for the file system of this folder.
                return outcomeOfShortfall ({ folder, bytesNeededOn (folder, needs), freeBytesFor (folder) });

            case EROFS:
            case EACCES:
            case EPERM:
                return failedOutcome (Reason::folderNotWritable, folder);

            case ENXIO:
            case ENODEV:
                return failedOutcome (Reason::driveMissing, folder);

            // These numbers say that something is wrong along the path but not where, so the path
            // itself is searched for the entry to name.
            case ENOTDIR:
            case EEXIST:
            case ENOENT:
                return outcomeOfBlockedFolder (folder);

            default:
                return failedOutcome (Reason::unexpected, folder);
        }
    }

    Outcome outcomeOfLock (int systemError, const juce::File& path)
    {
        // Zero means that no system call failed: the lock was simply held by another run, and the
        // path is left out of the outcome.
        return systemError == 0 ? failedOutcome (Reason::anotherInstallationRunning) : outcomeOfSystemError (systemError, path, {});
    }

    Outcome outcomeOfShortfall (const SpaceShortfall& shortfall)
    {
        auto outcome = failedOutcome (Reason::notEnoughSpace, shortfall.folder);
        outcome.bytesNeeded = shortfall.bytesNeeded;
        outcome.bytesFree = shortfall.bytesFree;
        return outcome;
    }

    Outcome outcomeOfRefusal (Refusal refusal, const SpaceNeed& extraction)
    {
        // The extraction writes where the payload's own checks cannot tell a full disk from bad data; a
        // file system left with less than the extraction needs says which it was.
        if (refusal == Refusal::extractionFailed)
        {
            const auto needed = bytesNeededOn (extraction.folder, { extraction });
            const auto free = freeBytesFor (extraction.folder);

            // A negative free count is no measurement and must not pass for a full disk. With 300
            // bytes needed, 120 free is told as a lack of space, while 300 free or -1 falls
            // through to installerDamaged.
            if (free >= 0 && free < needed)
                return outcomeOfShortfall ({ extraction.folder, needed, free });
        }

        return failedOutcome (Reason::installerDamaged);
    }

    Outcome outcomeOfTransaction (const TransactionFault& fault, const juce::Array<SpaceNeed>& needs)
    {
        // Entries left aside or in place outrank the step that failed, since the user has to be
        // told where they are. Both lists are passed on, but when both hold something the reason
        // is previousVersionKeptAside.
        if (! fault.keptAside.isEmpty() || ! fault.leftInPlace.isEmpty())
        {
            auto outcome = failedOutcome (fault.keptAside.isEmpty() ? Reason::newVersionLeftInPlace : Reason::previousVersionKeptAside);
            outcome.keptAside = fault.keptAside;
            outcome.leftInPlace = fault.leftInPlace;
            return outcome;
        }

        switch (fault.step)
        {
            case TransactionFailure::stopRequested:
                return failedOutcome (Reason::interrupted);

            case TransactionFailure::payloadItemMissing:
            case TransactionFailure::digestMismatch:
                return failedOutcome (Reason::installerDamaged);

            case TransactionFailure::destinationIsHomeFolder:
                return failedOutcome (Reason::folderNotWritable, fault.destination.getParentDirectory());

            // For these steps the error number says more than the step does. They are listed
            // without a default so that a compiler can warn when a new step is not handled.
            case TransactionFailure::parentFolderNotCreated:
            case TransactionFailure::copyFailed:
            case TransactionFailure::stagedCopyNotFlushed:
            case TransactionFailure::previousItemNotMovedAside:
            case TransactionFailure::newItemNotMovedIn:
            case TransactionFailure::executePermissionNotSet:
            case TransactionFailure::swapNotFlushed:
            case TransactionFailure::journalNotWritten:
            case TransactionFailure::recordNotWritten:
                break;
        }

        // The folder that holds the destination is named, since entries are made and renamed
        // there, and free space is measured for it.
        return outcomeOfSystemError (fault.systemError, fault.destination.getParentDirectory(), needs);
    }

    Outcome outcomeOfVerification (const VerificationFailure& failure)
    {
        switch (failure.step)
        {
            case VerificationStep::lockNotObtained:       return outcomeOfLock (failure.systemError, failure.file);
            case VerificationStep::recoveryFailed:        return outcomeOfRecovery ({ failure.systemError, failure.file });
            case VerificationStep::workFolderNotCreated:  return outcomeOfSystemError (failure.systemError, failure.file, {});
            case VerificationStep::archiveRefused:        return failedOutcome (Reason::installerDamaged);
            case VerificationStep::fileUnreadable:        return failedOutcome (Reason::fileUnreadable, failure.file);
            case VerificationStep::stopRequested:         return failedOutcome (Reason::interrupted);
        }

        // Each case above returns, so this is reached only by a value that none of them names.
        return failedOutcome (Reason::unexpected);
    }

    Outcome outcomeOfRemoval (const RemovalFault& fault)
    {
        switch (fault.step)
        {
            case RemovalFailure::lockNotObtained:  return outcomeOfLock (fault.systemError, fault.folder);
            case RemovalFailure::stopRequested:    return failedOutcome (Reason::interrupted);
            // Leaves the switch so that the error number decides the reason. No space needs are
            // passed on, as a removal has none to give.
            case RemovalFailure::itemNotMoved:     break;
        }

        return outcomeOfSystemError (fault.systemError, fault.folder, {});
    }

    Outcome outcomeOfRecovery (const RecoveryFault& fault)
    {
        // The parent is named rather than the entry, because renaming or deleting an entry needs
        // write permission on the folder that holds it.
        return outcomeOfSystemError (fault.systemError, fault.entry.getParentDirectory(), {});
    }

    Outcome outcomeOfNewerVersion (const juce::String& installedVersion, const juce::File& installedBundle)
    {
        // The outcome names the bundle that is already there, and its version travels in the text
        // field.
        auto outcome = failedOutcome (Reason::newerVersionInstalled, installedBundle);
        outcome.text = installedVersion;
        return outcome;
    }
}
