/*
 * Decides what becomes of the recorded bundle when an installation goes into another VST3 folder.
 * The recorded folder is looked up first; if it differs and its bundle is present, the bundle is
 * judged as for a removal, and the verdict becomes a journal item, a list of what stays, or an
 * error. Nothing is moved here: the result only describes the work.
 */
#include "engine/operations/BundleMove.h"

#include "engine/operations/InstalledVersion.h"
#include "engine/transaction/RemovalJudgement.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/EntryIdentity.h"

namespace nativeInstaller
{
    std::optional<juce::File> recordedFolderElsewhere (const RecordReading& record, const juce::File& vst3Folder,
                                                       const juce::File& home)
    {
        // The record must be tested first, since the later conditions and the return read from it.
        if (! record.record || recordNamesFolder (record, vst3Folder)
            || ! isPresent (installedBundle (record.record->vst3Folder, home)))
            return std::nullopt;

        return record.record->vst3Folder;
    }

    BundleMove judgeBundleMove (const juce::File& vst3Folder, const juce::File& home, const RecordReading& record,
                                const juce::String& run)
    {
        const auto elsewhere = recordedFolderElsewhere (record, vst3Folder, home);

        if (! elsewhere)
            return {};

        const auto recordedFolder = *elsewhere;
        const auto bundle = installedBundle (recordedFolder, home);

        // The record names this folder, so its files are what was placed; no manifest is needed.
        const auto placed = placedFiles (recordedFolder, record, [] { return std::optional<PayloadListing>(); });
        const auto judgements = judgeRemoval (recordedFolder, placed, JudgedItems::bundleOnly);

        // An unreadable entry ends the judgement without a withdrawal, so the caller gets the
        // error number and path alone.
        if (judgements.unreadable)
            return { std::nullopt, {}, judgements.unreadable->number, judgements.unreadable->path };

        const auto& judgement = judgements.items.getReference (0);
        BundleMove move { std::nullopt, judgement.kept };
        const auto whole = judgement.verdict == ItemVerdict::removedWhole;

        // A whole removal carries the bundle's identity and no deletions; a partial one carries
        // the list of deletions and no identity. With any other verdict the withdrawal stays empty
        // and only the kept entries are told.
        if (whole || judgement.verdict == ItemVerdict::removedInPart)
            move.withdrawal = JournalItem { bundle,
                                            siblingOfRun (bundle, payloadLayout::stagedMarker, run),
                                            siblingOfRun (bundle, payloadLayout::backupMarker, run),
                                            true,
                                            whole ? juce::Array<InPlaceDeletion>() : inPlaceDeletions (judgement, placed),
                                            std::nullopt,
                                            whole ? identityOf (bundle) : std::nullopt };

        return move;
    }
}
