#include "engine/front/FailureReasons.h"

#include "engine/locks/InstallationLock.h"
#include "engine/operations/UnmountedVolume.h"
#include "engine/transaction/Recovery.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        bool isDanglingLink (const juce::File& item)
        {
            struct stat info {};
            return item.isSymbolicLink() && ::stat (item.getFullPathName().toRawUTF8(), &info) != 0;
        }

        // Where a link leads, as an absolute path: its text, taken from the link's folder when relative.
        juce::File linkTarget (const juce::File& link)
        {
            char text[4096];
            const auto length = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text) - 1);

            if (length <= 0)
                return link;

            return link.getParentDirectory().getChildFile (juce::String::fromUTF8 (text, (int) length));
        }

        // A folder that cannot be made or entered: something stands in its way. A link that leads to a
        // volume that is not mounted is a missing drive; one that leads to a folder that is not there, on a
        // drive that is, is a link to nothing. A folder that is not there with nothing in its way went
        // away during the run: its drive was pulled or unmounted.
        Outcome outcomeOfBlockedFolder (const juce::File& folder, int systemError)
        {
            const auto blocking = nearestPresent (folder);

            if (isDanglingLink (blocking))
            {
                const auto target = linkTarget (blocking);
                return failedOutcome (liesOnUnmountedVolume (target, true) ? Reason::driveMissing : Reason::linkLeadsNowhere, blocking);
            }

            if (liesOnUnmountedVolume (folder, false))
                return failedOutcome (Reason::driveMissing, folder);

            if (! blocking.isDirectory())
                return failedOutcome (Reason::notAFolder, blocking);

            return failedOutcome (systemError == ENOENT ? Reason::driveFailed : Reason::unexpected, folder);
        }

        Outcome outcomeOfShortfall (const SpaceShortfall& shortfall)
        {
            if (shortfall.ofEntries)
                return failedOutcome (Reason::noRoomForFiles, shortfall.folder);

            auto outcome = failedOutcome (Reason::notEnoughSpace, shortfall.folder);
            outcome.bytesNeeded = shortfall.bytesNeeded;
            outcome.bytesFree = shortfall.bytesFree;
            return outcome;
        }

        // Out of room: no entries left for files where the file system counts them, else the bytes when
        // fewer are free than the installation takes there, else entries (ENOSPC with bytes free, as on a
        // file system that counts no entries, or its metadata full).
        Outcome outcomeOfNoRoom (const juce::File& folder, const juce::Array<SpaceNeed>& needs)
        {
            const auto asked = roomFor (folder);

            if (! asked)
                return failedOutcome (Reason::unexpected, folder);

            const auto& room = *asked;

            if (room.entriesFree == 0)
                return failedOutcome (Reason::noRoomForFiles, folder);

            const auto needed = bytesNeededOn (folder, needs);

            if (needed > 0 && room.bytesFree < needed)
                return outcomeOfShortfall ({ folder, needed, room.bytesFree });

            return failedOutcome (Reason::noRoomForFiles, folder);
        }

        // An error number that says the drive gives I/O errors or stopped answering: driveFailed.
        bool isDriveFailure (int systemError)
        {
            switch (systemError)
            {
                case EIO:
                case ENXIO:
                case ENODEV:
                case ENOTCONN:
                case ESTALE:
                case ENOMEDIUM:
                case EREMOTEIO:
                case EHOSTDOWN:
                case EHOSTUNREACH:
                case ENETDOWN:
                case ENETUNREACH:
                case ETIMEDOUT:
                case ECONNABORTED:
                case ECONNRESET:
                case EBADMSG:
                case EUCLEAN:
                case ESHUTDOWN:
                    return true;

                default:
                    return false;
            }
        }

        Outcome outcomeOfSystemError (int systemError, const juce::File& folder, const juce::Array<SpaceNeed>& needs)
        {
            if (isDriveFailure (systemError))
                return failedOutcome (Reason::driveFailed, folder);

            switch (systemError)
            {
                case ENOSPC:
                case EDQUOT:
                    return outcomeOfNoRoom (folder, needs);

                // A folder that could not be made is not the one that refused: the nearest one above it that
                // is there did.
                case EROFS:
                case EACCES:
                case EPERM:
                    return failedOutcome (Reason::folderNotWritable, nearestPresent (folder));

                case ENAMETOOLONG:
                    return failedOutcome (Reason::pathTooLong, folder);

                case ENOTDIR:
                case EEXIST:
                case ENOENT:
                case ELOOP:
                    return outcomeOfBlockedFolder (folder, systemError);

                default:
                    return failedOutcome (Reason::unexpected, folder);
            }
        }

        Outcome outcomeOfRecovery (const RecoveryFailure& failure)
        {
            auto outcome = outcomeOfSystemError (failure.error.number, failure.error.path.getParentDirectory(), {});
            outcome.earlierRun = Outcome::EarlierRun::notCompleted;
            return outcome;
        }

        Outcome outcomeOfRunStart (const RunStartFailure& failure, Reason stopped)
        {
            switch (failure.step)
            {
                case RunStartStep::lockNotObtained:
                    return failure.error.number == 0 ? failedOutcome (Reason::anotherInstallationRunning, InstallationLock::lockFile())
                                                     : outcomeOfSystemError (failure.error.number, failure.error.path, {});
                case RunStartStep::stopRequested:   return failedOutcome (stopped);
                case RunStartStep::recoveryFailed:  return outcomeOfRecovery ({ failure.error });
            }

            return failedOutcome (Reason::unexpected);
        }

        // The outcome of the step that failed, and of what the rollback could not undo.
        Outcome outcomeOfTransactionStep (const TransactionFailure& fault, const juce::Array<SpaceNeed>& needs)
        {
            if (! fault.keptAside.isEmpty() || ! fault.leftInPlace.isEmpty())
            {
                auto outcome = fault.keptAside.isEmpty() ? failedOutcome (Reason::newVersionLeftInPlace, fault.leftInPlace.getFirst())
                                                         : failedOutcome (Reason::previousVersionKeptAside, fault.keptAside.getFirst());
                outcome.keptAside = fault.keptAside;
                outcome.leftInPlace = fault.leftInPlace;
                return outcome;
            }

            switch (fault.step)
            {
                case TransactionStep::stopRequested:
                    return failedOutcome (Reason::interrupted);

                case TransactionStep::payloadItemMissing:
                case TransactionStep::digestMismatch:
                    return failedOutcome (Reason::installerDamaged);

                case TransactionStep::destinationIsHomeFolder:
                    return failedOutcome (Reason::folderNotWritable, fault.destination.getParentDirectory());

                case TransactionStep::installedFileUnreadable:
                case TransactionStep::parentFolderNotCreated:
                case TransactionStep::copyFailed:
                case TransactionStep::stagedCopyNotFlushed:
                case TransactionStep::previousItemNotMovedAside:
                case TransactionStep::newItemNotMovedIn:
                case TransactionStep::executePermissionNotSet:
                case TransactionStep::swapNotFlushed:
                case TransactionStep::journalNotWritten:
                case TransactionStep::recordNotWritten:
                    break;
            }

            return outcomeOfSystemError (fault.error.number, fault.destination.getParentDirectory(), needs);
        }

        Outcome outcomeOfTransaction (const TransactionFailure& fault, const juce::Array<SpaceNeed>& needs)
        {
            auto outcome = outcomeOfTransactionStep (fault, needs);
            outcome.keptOthers = fault.keptOthers;
            return outcome;
        }

        Outcome outcomeOfNewerVersion (const juce::String& installedVersion, const juce::File& installedBundle)
        {
            auto outcome = failedOutcome (Reason::newerVersionInstalled, installedBundle);
            outcome.text = installedVersion;
            return outcome;
        }

        // The extraction, and the reading back of what it wrote, fail on the temporary disk as often as on
        // bad data: what the system said at the call that failed tells which. Only a payload refused on its
        // own, or a file that differs from its digest with no error from the disk, is a damaged installer.
        Outcome outcomeOfRefusal (const InstallationFailure& failure)
        {
            if (failure.error.number != 0)
                return outcomeOfSystemError (failure.error.number, failure.error.path, failure.needs);

            return failedOutcome (Reason::installerDamaged);
        }

        Outcome outcomeOfInstallationStep (const InstallationFailure& failure)
        {
            switch (failure.step)
            {
                case InstallationStep::runNotStarted:          return outcomeOfRunStart (failure.start, Reason::interrupted);
                case InstallationStep::newerVersionInstalled:  return outcomeOfNewerVersion (failure.installedVersion, failure.path);
                case InstallationStep::volumeNotMounted:       return failedOutcome (Reason::driveMissing, failure.path);
                case InstallationStep::stopRequested:          return failedOutcome (Reason::interrupted);
                case InstallationStep::notEnoughSpace:         return outcomeOfShortfall (failure.shortfall);
                case InstallationStep::archiveRefused:         return outcomeOfRefusal (failure);
                case InstallationStep::transactionFailed:      return outcomeOfTransaction (*failure.transaction, failure.needs);
                case InstallationStep::movedBundleNotRead:
                case InstallationStep::journalNotWritten:
                case InstallationStep::workFolderNotMade:      break;
            }

            return outcomeOfSystemError (failure.error.number, failure.error.path, failure.needs);
        }

        // The step the log names: the innermost one known, so that a refused archive is named by the rule
        // that refused it.
        juce::String failedStepOf (const InstallationFailure& failure)
        {
            if (failure.step == InstallationStep::runNotStarted)
                return stepName (failure.start.step);

            if (failure.step == InstallationStep::transactionFailed)
                return stepName (failure.transaction->step);

            if (failure.step == InstallationStep::archiveRefused)
                return refusalName (failure.refusal);

            return stepName (failure.step);
        }

        Outcome withStep (Outcome outcome, const juce::String& step)
        {
            outcome.step = step;
            return outcome;
        }

        Outcome outcomeOfVerificationStep (const VerificationFailure& failure)
        {
            switch (failure.step)
            {
                case VerificationStep::runNotStarted:         return outcomeOfRunStart (failure.start, Reason::checkInterrupted);
                case VerificationStep::archiveRefused:        return failedOutcome (Reason::installerDamaged);
                case VerificationStep::stopRequested:         return failedOutcome (Reason::checkInterrupted);
            }

            return failedOutcome (Reason::unexpected);
        }

        Outcome outcomeOfRemovalStep (const RemovalFailure& failure)
        {
            const auto& error = failure.error;

            switch (failure.step)
            {
                case RemovalStep::lockNotObtained:  return outcomeOfRunStart ({ RunStartStep::lockNotObtained, error }, Reason::interrupted);
                case RemovalStep::stopRequested:    return failedOutcome (Reason::interrupted);
                case RemovalStep::archiveRefused:   return failedOutcome (Reason::installerDamaged);
                // An entry that cannot be read is told as itself, unless its drive failed.
                case RemovalStep::itemNotRead:
                    return isDriveFailure (error.number) ? failedOutcome (Reason::driveFailed, error.path.getParentDirectory())
                                                         : failedOutcome (Reason::fileUnreadable, error.path);
                // An interrupted run that could not be finished is told at the entry that could not be moved.
                case RemovalStep::recoveryFailed:
                case RemovalStep::itemNotMoved:
                case RemovalStep::partNotDeleted:   break;
            }

            auto outcome = outcomeOfSystemError (error.number, error.path, {});
            outcome.removedInPart = failure.step == RemovalStep::partNotDeleted;
            return outcome;
        }
    }

    Outcome outcomeOfInstallation (const InstallationFailure& failure)
    {
        auto outcome = withStep (outcomeOfInstallationStep (failure), failedStepOf (failure));

        if (failure.earlierRunCompleted)
            outcome.earlierRun = Outcome::EarlierRun::completed;

        return outcome;
    }

    Outcome outcomeOfVerification (const VerificationFailure& failure)
    {
        return withStep (outcomeOfVerificationStep (failure), failure.step == VerificationStep::runNotStarted ? stepName (failure.start.step)
                                                                                                              : stepName (failure.step));
    }

    Outcome outcomeOfRemoval (const RemovalFailure& failure)
    {
        return withStep (outcomeOfRemovalStep (failure), stepName (failure.step));
    }
}
