#include "engine/operations/Installation.h"

#include "engine/files/DiskFlush.h"
#include "engine/operations/FailureReasons.h"
#include "engine/common/RunLog.h"
#include "engine/locks/InstallationLock.h"
#include "engine/operations/InstalledVersion.h"
#include "engine/transaction/Recovery.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/common/ProgressCount.h"
#include "engine/common/ResultCodes.h"
#include "engine/common/StopRequest.h"
#include "engine/transaction/WorkFolder.h"

namespace nativeInstaller
{
    namespace
    {
        // The extraction writes every entry into the work folder; staging copies each item's files next to
        // its destination. The swap itself takes no room. What interrupted runs left is gone by now.
        juce::Array<SpaceNeed> spaceNeeds (const juce::Array<ArchiveEntry>& entries, const juce::File& workFolder,
                                           const juce::File& vst3Folder, const juce::File& home)
        {
            juce::Array<SpaceNeed> needs { { workFolder, 0, 0 } };

            for (auto& item : payloadLayout::items)
                needs.add ({ payloadLayout::destinationOf (item, vst3Folder, home).getParentDirectory(), 0, 0 });

            for (auto& entry : entries)
            {
                needs.getReference (0).bytes += entry.size;
                ++needs.getReference (0).files;

                const auto* holder = payloadLayout::itemHolding (entry.name);

                for (size_t i = 0; holder != nullptr && i < payloadLayout::items.size(); ++i)
                {
                    if (juce::String (holder->payloadPath) == payloadLayout::items[i].payloadPath)
                    {
                        needs.getReference ((int) i + 1).bytes += entry.size;
                        ++needs.getReference ((int) i + 1).files;
                    }
                }
            }

            return needs;
        }

        // The bytes the installation works through: it extracts every entry, then reads each payload file for
        // its digest, copies it next to its destination and reads it again, installed, for its digest.
        juce::int64 bytesToWorkThrough (const juce::Array<ArchiveEntry>& entries)
        {
            juce::int64 bytes = 0;

            for (auto& entry : entries)
                bytes += entry.name == payloadLayout::manifestName ? entry.size : 4 * entry.size;

            return bytes;
        }
    }

    Outcome installArchive (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder, bool allowDowngrade)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

        // One installation at a time for a user: every run takes this lock before it touches anything.
        const InstallationLock installationLock { installationLockPatience };

        if (! installationLock.isHeld())
            return stopRequested() && ! installationLock.wasRefused()
                       ? failedOutcome (Reason::interrupted)
                       : outcomeOfLock (installationLock.systemError(), installationLock.refusedAt());

        const auto temporary = WorkFolder::location();

        logStep ("lock taken");

        if (stopRequested())
            return failedOutcome (Reason::interrupted);

        if (const auto recovered = finishInterruptedRuns(); ! recovered)
            return outcomeOfRecovery (recovered.failure());

        logStep ("earlier runs finished");

        if (const auto installed = installedVersion (vst3Folder, home); installed.isNotEmpty() && ! allowDowngrade
              && compareVersions (installed, payloadLayout::version) > 0)
            return outcomeOfNewerVersion (installed, payloadLayout::destinationOf (payloadLayout::items[0], vst3Folder, home));

        const auto journal = installationJournal (newWorkFolderIn (temporary), vst3Folder, home);

        // Before anything is made: whatever this run leaves, the next one finds named here. The journal
        // goes last, after the extraction folder, unless the transaction left work for a later run.
        if (! writeJournal (journal))
            return outcomeOfSystemError (errno, journalsFolder(), {});

        auto journalIsNeeded = false;
        const juce::ScopeGuard removeJournalWhenDone { [&]
        {
            if (! journalIsNeeded && removeJournal (journal.run))
                logStep ("journal removed");
        } };

        WorkFolder work { journal.workFolder };
        const auto& workFolder = work.getFile();

        if (! work.create())
            return outcomeOfSystemError (errno, temporary, {});

        if (stopRequested())
            return failedOutcome (Reason::interrupted);

        logStep ("extraction folder created " + workFolder.getFullPathName());

        juce::Array<SpaceNeed> needs;
        FallibleStep<SpaceShortfall> space = Done{};

        const auto files = unpackArchive (archiveData, archiveSize, workFolder, [&] (const juce::Array<ArchiveEntry>& entries)
        {
            setProgressTotal (bytesToWorkThrough (entries));
            needs = spaceNeeds (entries, workFolder, vst3Folder, home);
            space = checkSpace (needs);
            return space.succeeded();
        });

        if (! space)
            return outcomeOfShortfall (space.failure());

        if (! files)
            return outcomeOfRefusal (files.failure(), needs.isEmpty() ? SpaceNeed { workFolder } : needs.getFirst());

        logStep ("digests checked");

        // A transaction that fails has already put every previous item back, or says which it could not.
        const auto transaction = runTransaction ({ vst3Folder, home, workFolder, *files, journal });
        journalIsNeeded = ! journalIsDone (journal, transaction);

        if (! transaction)
            return outcomeOfTransaction (transaction.failure(), needs);

        return Outcome();
    }
}
