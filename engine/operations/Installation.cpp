#include "engine/operations/Installation.h"

#include "engine/common/InstallationScope.h"
#include "engine/files/DiskFlush.h"
#include "engine/files/FolderEntries.h"
#include "engine/operations/BundleMove.h"
#include "engine/common/PathText.h"
#include "engine/common/RunLog.h"
#include "engine/operations/InstalledVersion.h"
#include "engine/operations/LockedRun.h"
#include "engine/operations/UnmountedVolume.h"
#include "engine/transaction/EntryIdentity.h"
#include "engine/transaction/RunLeftovers.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/common/ProgressCount.h"
#include "engine/common/StopRequest.h"
#include "engine/transaction/WorkFolder.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        // The extraction writes every entry into the work folder; staging copies each item's files next to
        // its destination, where a copy takes no data blocks of its own when it shares them with the
        // extracted file (copiesShareBlocks, on the work folder's file system). The swap itself takes no
        // room. What interrupted runs left is gone by now.
        juce::Array<SpaceNeed> spaceNeeds (const juce::Array<ArchiveEntry>& entries, const juce::File& temporaryFolder,
                                           const juce::File& vst3Folder, const juce::File& home, bool copiesShareBlocksThere)
        {
            // The work folder itself, and below it a folder for every folder an entry's name holds. The need
            // names the temporary folder that holds it, which outlasts the run.
            juce::Array<SpaceNeed> needs { SpaceNeed { temporaryFolder, 0, 0, 1 } };
            std::set<juce::String> foldersOfEntries;

            std::vector<bool> stagedAsShared;

            for (auto& destination : payloadLayout::destinationsOf (vst3Folder, home))
            {
                SpaceNeed need { destination.getParentDirectory() };
                stagedAsShared.push_back (copiesShareBlocksThere && onOneFileSystem (temporaryFolder, need.folder));

                // The folders the destination's own folder still lacks are made too.
                for (auto folder = destination.getParentDirectory(); ! folder.exists() && folder.getParentDirectory() != folder;
                     folder = folder.getParentDirectory())
                    ++need.folders;

                needs.add (need);
            }

            std::set<juce::String> foldersOfItems;

            for (auto& entry : entries)
            {
                needs.getReference (0).fileSizes.push_back (entry.size);

                for (auto folder = entry.name.upToLastOccurrenceOf ("/", false, false); folder.isNotEmpty();
                     folder = folder.upToLastOccurrenceOf ("/", false, false))
                {
                    if (foldersOfEntries.insert (folder).second)
                        ++needs.getReference (0).folders;

                    if (! folder.contains ("/"))
                        break;
                }

                const auto* holder = payloadLayout::itemHolding (entry.name);

                for (size_t i = 0; holder != nullptr && i < payloadLayout::items.size(); ++i)
                {
                    if (juce::String (holder->payloadPath) == payloadLayout::items[i].payloadPath)
                    {
                        auto& need = needs.getReference ((int) i + 1);
                        need.fileSizes.push_back (stagedAsShared[i] ? 0 : entry.size);

                        // The staged copy's folders: the item's own and every one inside it.
                        if (holder->kind == payloadLayout::Kind::folder)
                            for (auto folder = entry.name.upToLastOccurrenceOf ("/", false, false);
                                 folder.length() >= juce::String (holder->payloadPath).length();
                                 folder = folder.upToLastOccurrenceOf ("/", false, false))
                                if (foldersOfItems.insert (folder).second)
                                    ++need.folders;
                    }
                }
            }

            return needs;
        }

        // An archive listing more, or longer names, is no payload, and its needs are not worth counting.
        constexpr int maximumListedEntries = 10000;
        constexpr int maximumListedNameLength = 1024;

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

    using Installed = Fallible<InstallationReport, InstallationFailure>;

    static Installed installOnceRecovered (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder,
                                           const juce::File& home, const juce::File& temporary, const RecordReading& record,
                                           bool allowDowngrade);

    juce::String stepName (InstallationStep step)
    {
        switch (step)
        {
            case InstallationStep::runNotStarted:          return "runNotStarted";
            case InstallationStep::newerVersionInstalled:  return "newerVersionInstalled";
            case InstallationStep::volumeNotMounted:       return "volumeNotMounted";
            case InstallationStep::movedBundleNotRead:     return "movedBundleNotRead";
            case InstallationStep::journalNotWritten:      return "journalNotWritten";
            case InstallationStep::workFolderNotMade:      return "workFolderNotMade";
            case InstallationStep::stopRequested:          return "stopRequested";
            case InstallationStep::notEnoughSpace:         return "notEnoughSpace";
            case InstallationStep::archiveRefused:         return "archiveRefused";
            case InstallationStep::transactionFailed:      return "transactionFailed";
        }

        return {};
    }

    Installed installArchive (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder, bool allowDowngrade,
                              juce::RelativeTime lockPatience)
    {
        // One installation at a time for a user: every run takes this lock before it touches anything.
        const LockedRun run { lockPatience };

        if (! run.start())
            return InstallationFailure { InstallationStep::runNotStarted, {}, run.start().failure() };

        auto installed = installOnceRecovered (archiveData, archiveSize, vst3Folder, itemsRoot(), WorkFolder::location(),
                                               run.start()->record, allowDowngrade);
        if (! installed)
            installed.failure().earlierRunCompleted = run.start()->earlierRunsFinished > 0;

        return installed;
    }

    // The installation itself, once the lock is held and every earlier run finished.
    static Installed installOnceRecovered (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder,
                                           const juce::File& home, const juce::File& temporary, const RecordReading& record,
                                           bool allowDowngrade)
    {
        // The recorded installation in another folder is replaced too, as it moves here.
        juce::Array<juce::File> replacedFolders { vst3Folder };

        if (const auto elsewhere = recordedFolderElsewhere (record, vst3Folder, home))
            replacedFolders.add (*elsewhere);

        for (auto& folder : replacedFolders)
            if (const auto installed = installedVersion (folder, home, record); installed.isNotEmpty() && ! allowDowngrade
                  && compareVersions (installed, payloadLayout::version) > 0)
            {
                InstallationFailure newer { InstallationStep::newerVersionInstalled };
                newer.installedVersion = installed;
                newer.path = installedBundle (folder, home);
                return newer;
            }

        // Making the folder would put it on the startup disk instead.
        if (liesOnUnmountedVolume (vst3Folder, false))
        {
            InstallationFailure unmounted { InstallationStep::volumeNotMounted };
            unmounted.path = vst3Folder;
            return unmounted;
        }

        auto journal = installationJournal (newWorkFolderIn (temporary), vst3Folder, home, record);

        // The recorded installation in another VST3 folder moves here: its bundle goes in this transaction.
        const auto move = judgeBundleMove (vst3Folder, home, record, journal.run);

        if (move.systemError != 0)
            return InstallationFailure { InstallationStep::movedBundleNotRead, { move.systemError, move.unreadable } };

        if (move.withdrawal)
            journal.items.add (*move.withdrawal);

        // Before anything is made: whatever this run leaves, the next one finds named here. The journal
        // goes last, after the extraction folder, unless the transaction left work for a later run.
        const auto madeForJournal = makeJournalsFolder();

        if (! madeForJournal)
            return InstallationFailure { InstallationStep::journalNotWritten, { madeForJournal.failure().number, journalsFolder() } };

        if (const auto written = writeJournal (journal); ! written)
            return InstallationFailure { InstallationStep::journalNotWritten, { written.failure().number, journalsFolder() } };

        // The journal goes only once nothing it names of the run's is left: what this run cannot delete
        // (a drive gone read-only or dead meanwhile, no descriptors to spare), the next one does.
        auto namedByRun = journal;
        auto journalIsNeeded = false;
        const juce::ScopeGuard removeJournalWhenDone { [&]
        {
            if (journalIsNeeded)
                return;

            if (const auto removed = removeLeftoversOfRun (namedByRun); ! removed)
                logAndTell (pathLine ("left", removed.failure().path) + " (" + juce::String (std::strerror (removed.failure().number))
                            + "); its journal stays, and the next run removes it");
            else if (removeJournal (journal.run))
            {
                removeFoldersLeftEmpty (*madeForJournal);
                logStep ("journal removed");
            }
        } };

        WorkFolder work { journal.workFolder };
        const auto& workFolder = work.getFile();

        // A work folder that cannot be made is told with what the archive lists, as far as it is a payload's;
        // the approval below checks the space once the archive has passed its checks, before a byte is
        // extracted.
        if (const auto created = work.create(); ! created)
        {
            InstallationFailure notMade { InstallationStep::workFolderNotMade, { created.failure().number, temporary } };
            const auto listed = listArchive ({ archiveData, archiveSize });
            const auto plausible = listed.size() <= maximumListedEntries
                                && std::all_of (listed.begin(), listed.end(), [] (const ArchiveEntry& entry)
                                                { return entry.name.length() <= maximumListedNameLength; });

            if (plausible)
                notMade.needs = spaceNeeds (listed, temporary, vst3Folder, home, false);

            return notMade;
        }

        if (stopRequested())
            return InstallationFailure { InstallationStep::stopRequested };

        logStep ("extraction folder created " + workFolder.getFullPathName());

        juce::Array<SpaceNeed> needs;
        FallibleStep<SpaceShortfall> space = Done{};
        const auto files = unpackArchive ({ archiveData, archiveSize }, work.held(), [&] (const juce::Array<ArchiveEntry>& entries)
        {
            setProgressTotal (bytesToWorkThrough (entries));
            const auto shared = copiesShareBlocks (work.held().descriptor);

            if (shared)
                logStep ("staged copies on the file system of " + temporary.getFullPathName() + " share their blocks with the extracted files");

            needs = spaceNeeds (entries, temporary, vst3Folder, home, shared);
            space = checkSpace (needs);
            return space.succeeded();
        });

        if (! space)
        {
            InstallationFailure shortfall { InstallationStep::notEnoughSpace };
            shortfall.shortfall = space.failure();
            return shortfall;
        }

        if (! files)
        {
            const auto& extraction = files.failure();
            InstallationFailure refused { InstallationStep::archiveRefused,
                                          { extraction.systemError ? extraction.systemError->number : 0, temporary } };
            refused.refusal = extraction.refusal;
            refused.needs = needs;
            return refused;
        }

        logStep ("digests checked");

        // A transaction that fails has already put every previous item back, or says which it could not.
        TransactionInputs inputs { vst3Folder, home, work.held(), *files, record, journal };
        const auto transaction = runTransaction (inputs);
        namedByRun = inputs.journal;
        journalIsNeeded = ! journalIsDone (inputs.journal, transaction);

        if (! transaction)
        {
            InstallationFailure failed { InstallationStep::transactionFailed };
            failed.transaction = transaction.failure();
            failed.needs = needs;
            return failed;
        }

        for (auto& entry : move.kept)
            keep (entry);

        return InstallationReport { inputs.replaced };
    }
}
