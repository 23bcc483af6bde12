#pragma once

#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/Journal.h"

#include <juce_core/juce_core.h>

#include <optional>

// An installation into another VST3 folder than the recorded one: how the recorded bundle moves out.
namespace nativeInstaller
{
    // There is one installation for the scope: an installation into a VST3 folder other than the recorded
    // one takes the recorded bundle out in its own transaction, and its record then names the new folder.
    // The recorded bundle is judged as a removal of its folder judges it (RemovalJudgement.h): holding
    // only what was placed, it goes aside whole under its ".old-" name and is deleted at the commit;
    // keeping entries of the user's, it stays where it is with them, and its placed files and the folders
    // they leave empty go after the commit; kept whole (nothing placed in it, another user's), it stays.
    struct BundleMove
    {
        std::optional<JournalItem> withdrawal;   // the journal's item for the recorded bundle, when it goes
        juce::Array<juce::File> kept {};         // what stays of it, named as a removal names it
        int systemError = 0;                     // when an entry of it could not be looked at or read: the
        juce::File unreadable {};                // error number and the entry; nothing may change then
    };

    // The recorded installation's VST3 folder when an installation into this one would move it: the
    // record names another folder (compared by identity, so a link to it is it) and its bundle is there.
    std::optional<juce::File> recordedFolderElsewhere (const RecordReading& record, const juce::File& vst3Folder,
                                                       const juce::File& home);

    // Judges the move for an installation of this run into this VST3 folder; no move when no record
    // names another folder, or the recorded bundle is not there. Changes nothing.
    BundleMove judgeBundleMove (const juce::File& vst3Folder, const juce::File& home, const RecordReading& record,
                                const juce::String& run);
}
