#pragma once

#include "texts/Language.h"

#include <juce_core/juce_core.h>

// The text catalogue: every text the installer shows, in each interface language, and the licence.
namespace nativeInstaller
{
    // Every text the installer shows that depends on the interface language.
    enum class TextKey
    {
        windowTitle,
        chooseFolderTitle,
        titleLicense,
        titleFolder,
        titleInstalling,
        titleUpdateDone,
        titleInstallDone,
        titleNotCompleted,
        hintLicense,
        hintUpdateFolder,
        hintFolder,
        acceptTerms,
        folderLabel,

        // Under the folder field when the installation there moves the one that is elsewhere; "{path}"
        // stands for the folder it is in.
        noteInstallationMoves,
        buttonBack,
        buttonBrowse,
        buttonCancel,
        buttonNext,
        buttonInstall,
        buttonClose,
        buttonOk,
        statusInstalling,
        statusWaitingForAnotherInstallation,
        messageUpdateDone,
        messageInstallDone,
        messageNotConfirmed,

        // The result of an installation that repaired or replaced one found, and the version line under a
        // successful installation's message: "{version}" stands for the version now installed, "{text}" for
        // the one it replaced.
        titleRepairDone,
        messageRepairDone,
        titleDowngradeDone,
        messageDowngradeDone,
        versionInstalled,
        versionReplaced,

        // Under the installing page's title while another installation holds the lock.
        hintWaiting,

        // Where a successful installation put the plug-in; "{path}" stands for the folder.
        whereVst3,
        whereAudioUnit,
        buttonOpenVst3Folder,

        // The page shown when SOLAR CANYON is already installed, and the removal from the wizard. "{text}"
        // stands for the installed version, "{version}" for the payload's, "{path}" for the VST3 folder.
        titleInstalledSame,
        titleInstalledOlder,
        titleInstalledNewer,
        hintInstalledSame,
        hintInstalledOlder,
        hintInstalledNewer,
        detailInstalledVersion,
        detailPayloadVersion,
        detailLocation,
        versionUnknown,
        choiceRepair,
        choiceUpdate,
        choiceDowngrade,
        choiceRemove,
        titleConfirmRemoval,
        hintConfirmRemoval,
        listRemoved,
        itemVst3,
        itemAudioUnit,
        itemInstructions,
        itemNotices,
        listKept,
        listKeptNone,
        buttonRemove,
        titleRemoving,
        statusRemoving,
        titleRemoveDone,
        messageRemoveDone,
        keptAfterRemoval,
        titleRemovedInPart,
        messageRemovedInPart,
        titleRemoveNotCompleted,
        messageRemoveNotConfirmed,

        // Why a run failed and what to do next, shown under the failure message and on standard error.
        // "{path}" stands for the folder or file concerned, "{needed}" and "{free}" for sizes written by
        // byteSizeText, "{text}" for what the command line held or the version installed, "{version}" for the
        // payload's version.
        reasonNotAccepted,
        reasonNotConfirmed,
        reasonSwitchNotUnderstood,
        reasonNoVst3Folder,
        reasonFolderTextRefused,
        reasonNoDisplay,
        reasonFileUnreadable,
        reasonNotEnoughSpace,
        reasonFolderNotWritable,
        reasonNotAFolder,
        reasonDriveMissing,
        reasonLinkLeadsNowhere,
        reasonDriveFailed,
        reasonNoRoomForFiles,
        reasonAnotherInstallationRunning,
        reasonNotYourHome,
        reasonInstallerDamaged,
        reasonInterrupted,
        reasonCheckInterrupted,
        reasonPreviousVersionKeptAside,
        reasonNewVersionLeftInPlace,
        reasonNewerVersionInstalled,
        reasonNothingInstalled,
        reasonNeedsAdministrator,
        reasonPathTooLong,
        reasonUnexpected,

        // A removal's own lines, where the installation's advice would not fit: "{path}" stands for the folder
        // it could not change, or for what a removal that committed could not delete.
        reasonRemovalNotWritable,
        reasonRemovalInterrupted,
        reasonRemovedInPart,
        // The no-display line of the snapshot mode, which needs a display of its own rather than a silent run.
        reasonNoDisplayForPreviews,

        // A reason line's "Nothing was changed.", and what says it instead when the run first completed what
        // an interrupted earlier run left, or could not.
        noteNothingChanged,
        noteEarlierRunCompleted,
        noteEarlierRunNotCompleted,
        noteRemovedInPart,
        noteNothingRemoved,
        // What a failed run that left entries it did not make where they are ({kept}) says in place of
        // "Nothing was changed.", and of "everything was put back as it was" (notePutBack).
        noteKeptOthers,
        notePutBack,
        notePutBackKeptOthers,

        // The units of a size, written after the number, and the mark between its whole and its tenths.
        sizeBytes,
        sizeKilobytes,
        sizeMegabytes,
        sizeGigabytes,
        sizeTerabytes,
        decimalSeparator
    };

    // The text of a key in a language: Polish, French, or English for every other value.
    juce::String text (TextKey key, Language language);

    // The licence agreement of a language, chosen by the same rule.
    juce::String licenseText (Language language);
}
