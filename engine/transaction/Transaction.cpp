#include "engine/transaction/Transaction.h"

#include "engine/files/DiskFlush.h"
#include "engine/files/FileDigest.h"
#include "engine/files/FolderEntries.h"
#include "engine/common/RunLog.h"
#include "engine/files/ItemCopy.h"
#include "engine/files/ItemOperations.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/EntryIdentity.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/RunNames.h"
#include <InstallerVersion.h>
#include "engine/common/ProgressCount.h"
#include "engine/common/StopRequest.h"
#include "engine/files/FileDescriptor.h"

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        using Step = FallibleStep<TransactionFault>;

        // How often the rollback tries to move a previous item back before it leaves it aside, and how
        // long it waits between tries for whatever held it to let go.
        constexpr int moveBackTries = 4;
        constexpr int moveBackPauseMilliseconds = 50;

        // The words a log uses for a failed step.
        juce::String describe (TransactionFailure failure)
        {
            switch (failure)
            {
                case TransactionFailure::payloadItemMissing:        return "a payload item missing";
                case TransactionFailure::destinationIsHomeFolder:   return "the destination is the home folder";
                case TransactionFailure::parentFolderNotCreated:    return "the destination's folder not created";
                case TransactionFailure::copyFailed:                return "the staged copy failed";
                case TransactionFailure::stagedCopyNotFlushed:      return "the staged copies not flushed";
                case TransactionFailure::previousItemNotMovedAside: return "the previous item not moved aside";
                case TransactionFailure::newItemNotMovedIn:         return "the new item not moved in";
                case TransactionFailure::digestMismatch:            return "an installed file does not match its digest";
                case TransactionFailure::installedFileUnreadable:   return "an installed file cannot be read";
                case TransactionFailure::executePermissionNotSet:   return "the execute permission not set";
                case TransactionFailure::swapNotFlushed:            return "the swap not flushed";
                case TransactionFailure::journalNotWritten:         return "the journal not written";
                case TransactionFailure::recordNotWritten:          return "the installation's record not written";
                case TransactionFailure::stopRequested:             return "stop requested";
            }

            return "unknown step";
        }

        // The first entry below an installed folder that is neither a listed file nor a folder on the way to
        // one, or a folder that cannot be read through; walked through the folders' descriptors without
        // following a link. None when every entry is accounted for.
        // An entry inside an item that no manifest file accounts for (systemError 0), or one that could not
        // be looked into, with the error number that said why.
        struct Unaccounted
        {
            juce::File entry;
            int systemError = 0;
        };

        std::optional<Unaccounted> firstUnaccounted (int folderDescriptor, const juce::File& folder, const std::set<juce::String>& listed)
        {
            for (auto& name : entryNames (folderDescriptor))
            {
                const auto entry = folder.getChildFile (juce::String::fromUTF8 (name.c_str()));
                struct stat info {};

                if (listed.count (entry.getFullPathName()) == 0)
                    return Unaccounted { entry, 0 };

                if (::fstatat (folderDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return Unaccounted { entry, errno };

                if (! S_ISDIR (info.st_mode))
                    continue;

                const FileDescriptor inner { openFolderAt (folderDescriptor, name.c_str()) };

                if (! inner.isOpen())
                    return Unaccounted { entry, errno };

                if (auto unaccounted = firstUnaccounted (inner.get(), entry, listed))
                    return unaccounted;
            }

            return std::nullopt;
        }

        // The listed files and every folder between them and the item tops above them.
        std::set<juce::String> listedEntries (const juce::Array<juce::File>& files, const juce::Array<juce::File>& tops)
        {
            std::set<juce::String> listed;

            for (auto& file : files)
                for (auto entry = file; ! tops.contains (entry) && entry.getParentDirectory() != entry; entry = entry.getParentDirectory())
                    listed.insert (entry.getFullPathName());

            return listed;
        }

        Step concerning (Step step, const juce::File& destination)
        {
            if (! step)
                step.failure().destination = destination;

            return step;
        }

        class Transaction
        {
        public:
            explicit Transaction (TransactionInputs& transactionInputs)
                : inputs (transactionInputs), journal (transactionInputs.journal)
            {
                for (size_t i = 0; i < payloadLayout::items.size(); ++i)
                    changes.add ({ &payloadLayout::items[i], (int) i, journal.items.getReference ((int) i).destination });
            }

            Step run()
            {
                // Every way out that is not the commit, an exception included, puts the previous items back.
                auto committed = false;
                const juce::ScopeGuard rollbackUnlessCommitted { [&] { if (! committed) rollback(); } };

                // A stop request ends the transaction between steps; staging and swapping also stop
                // between items.
                for (auto step : { &Transaction::stageAll, &Transaction::swapAll, &Transaction::verifyInstalled })
                {
                    if (stopRequested())
                        return TransactionFailure::stopRequested;

                    if (auto done = (this->*step)(); ! done)
                    {
                        const auto& fault = done.failure();
                        logStep ("failed: " + describe (fault.step) + " at \"" + fault.destination.getFullPathName()
                                 + "\", system error " + juce::String (fault.systemError) + " ("
                                 + juce::String (std::strerror (fault.systemError)) + ")");
                        return done;
                    }
                }

                if (stopRequested())
                    return TransactionFailure::stopRequested;

                // The record on the disk is the commit: from here on a later run finishes this one, and
                // nothing is undone. A record that could not be written is the old one still.
                if (auto recorded = writeRecord(); ! recorded)
                    return recorded;

                committed = true;
                logStep ("committed");
                journal.step = JournalStep::committed;
                writeJournal (journal);
                removeBackups();
                return Done{};
            }

            // What the rollback could not undo.
            const juce::Array<juce::File>& keptAside() const     { return previousKeptAside; }
            const juce::Array<juce::File>& leftInPlace() const   { return newLeftInPlace; }

        private:
            // The slow copying happens before any destination is touched; every staged file and folder is
            // on the disk before it is renamed into place.
            Step stageAll()
            {
                juce::Array<juce::File> staged;

                for (auto& change : changes)
                {
                    if (auto copied = stage (change); ! copied)
                        return concerning (copied, change.destination);

                    const auto contents = itemAndContents (stagedName (change));
                    countProgress (fileBytes (contents));
                    staged.addArray (contents);
                    logStep ("staged " + stagedName (change).getFullPathName());
                }

                if (juce::File failed; ! flushAllToDisk (staged, &failed))
                    return concerning (TransactionFailure::stagedCopyNotFlushed, destinationConcerning (failed));

                logStep ("staged copies flushed");
                return Done{};
            }

            Step stage (const Change& change)
            {
                if (stopRequested())
                    return TransactionFailure::stopRequested;

                struct stat source {};

                if (::fstatat (inputs.workFolder.descriptor, change.item->payloadPath, &source, AT_SYMLINK_NOFOLLOW) != 0)
                    return TransactionFailure::payloadItemMissing;

                if (change.destination == inputs.homeFolder)
                    return TransactionFailure::destinationIsHomeFolder;

                if (! createFolders (change.destination.getParentDirectory(), installedFolderMode, createdFolders))
                    return TransactionFailure::parentFolderNotCreated;

                if (! makeAtRunName (journal, change.index, RunName::staged, [this, &change] (const juce::File& staged)
                                     { return madeByTheRun (copyItem (inputs.workFolder.descriptor, change.item->payloadPath,
                                                                      staged, change.item->pluginExecutable),
                                                            change, staged); }))
                    return TransactionFailure::copyFailed;

                return Done{};
            }

            // Notes what a copy made at the staged name, whole or in part, unless the name was taken, so that
            // only that is ever deleted there. Keeps errno as the copy left it.
            bool madeByTheRun (bool copied, const Change& change, const juce::File& staged)
            {
                const auto systemError = errno;

                if (copied || (systemError != EEXIST && systemError != ENOTEMPTY))
                    journal.items.getReference (change.index).stagedIdentity = identityOf (staged);

                errno = systemError;
                return copied;
            }

            // The journal names what each move takes before the first one: the staged copies, and what is at
            // each destination, which is what goes aside.
            Step swapAll()
            {
                journal.step = JournalStep::swapping;

                for (auto& change : changes)
                    journal.items.getReference (change.index).backupIdentity = identityOf (change.destination);

                if (! writeJournal (journal))
                    return concerning (TransactionFailure::journalNotWritten, journalsFolder().getChildFile (journal.run + ".json"));

                for (auto& change : changes)
                    if (auto swapped = swapIn (change); ! swapped)
                        return concerning (swapped, change.destination);

                return Done{};
            }

            Step swapIn (Change& change)
            {
                if (stopRequested())
                    return TransactionFailure::stopRequested;

                if (isPresent (change.destination))
                {
                    if (! moveToRunName (journal, change.index, RunName::backup, change.destination))
                        return TransactionFailure::previousItemNotMovedAside;

                    change.backedUp = true;
                    logStep ("moved aside " + change.destination.getFullPathName());
                }

                if (! moveItem (stagedName (change), change.destination))
                    return TransactionFailure::newItemNotMovedIn;

                change.placed = true;
                logStep ("moved in " + change.destination.getFullPathName());
                return Done{};
            }

            // Every installed file against its digest, then the plug-in executables' bits (staging gave them,
            // so they are set again only where something took them away); then the renames of the swap and
            // the permissions are flushed to the disk.
            Step verifyInstalled()
            {
                juce::Array<juce::File> installed, executables;
                juce::StringArray digests;

                for (auto& file : inputs.files)
                {
                    installed.add (payloadLayout::installedFile (file.path, inputs.vst3Folder, inputs.homeFolder));
                    digests.add (file.sha256);

                    if (payloadLayout::isPluginExecutable (file.path))
                        executables.add (installed.getLast());
                }

                if (const auto check = checkFileDigests (installed, digests); ! check.allMatch())
                {
                    if (! check.unreadable())
                        return TransactionFailure::digestMismatch;

                    errno = check.systemError;
                    return concerning (TransactionFailure::installedFileUnreadable, destinationConcerning (installed[check.index]));
                }

                // What reached a staged copy beside the payload's files is never committed.
                if (const auto unaccounted = unaccountedEntry (installed))
                {
                    errno = unaccounted->systemError;

                    if (unaccounted->systemError != 0)
                        return concerning (TransactionFailure::installedFileUnreadable, destinationConcerning (unaccounted->entry));

                    logStep ("not in the manifest: " + unaccounted->entry.getFullPathName());
                    return concerning (TransactionFailure::digestMismatch, unaccounted->entry);
                }

                logStep ("verified " + juce::String (installed.size()) + " installed files");

                for (auto& executable : executables)
                {
                    if (! isExecutableByAll (executable) && ! executable.setExecutePermission (true))
                        return concerning (TransactionFailure::executePermissionNotSet, executable);

                    logStep ("made executable " + executable.getFullPathName());
                }

                auto changed = destinationFolders();
                changed.addArray (executables);

                if (juce::File failed; ! flushAllToDisk (changed, &failed))
                    return concerning (TransactionFailure::swapNotFlushed, destinationConcerning (failed));

                logStep ("swap flushed");
                return Done{};
            }

            Step writeRecord()
            {
                if (! nativeInstaller::writeRecord (recordOfThisInstallation()))
                    return concerning (TransactionFailure::recordNotWritten, recordFile());

                logStep ("record written " + recordFile().getFullPathName());
                return Done{};
            }

            InstallationRecord recordOfThisInstallation() const
            {
                InstallationRecord record { "SOLAR CANYON", payloadLayout::version, installerVersion,
                                            juce::Time::getCurrentTime().toISO8601 (true), juce::SystemStats::getLogonName(),
                                            journal.run, inputs.vst3Folder, {}, {} };

                for (auto& change : changes)
                    record.destinations.add (change.destination);

                for (auto& file : inputs.files)
                {
                    const auto installed = payloadLayout::installedFile (file.path, inputs.vst3Folder, inputs.homeFolder);
                    struct stat info {};
                    ::lstat (installed.getFullPathName().toRawUTF8(), &info);
                    record.files.add ({ installed, (juce::int64) info.st_size, file.sha256, (int) (info.st_mode & 07777) });
                }

                return record;
            }

            std::optional<Unaccounted> unaccountedEntry (const juce::Array<juce::File>& installed) const
            {
                juce::Array<juce::File> tops;

                for (auto& change : changes)
                    tops.add (change.destination);

                const auto listed = listedEntries (installed, tops);

                for (auto& change : changes)
                {
                    if (change.item->kind != payloadLayout::Kind::folder)
                        continue;

                    const auto& top = change.destination;
                    const FileDescriptor folder { openFolderAt (AT_FDCWD, top.getFullPathName().toRawUTF8()) };

                    if (! folder.isOpen())
                        return Unaccounted { top, errno };

                    if (auto unaccounted = firstUnaccounted (folder.get(), top, listed))
                        return unaccounted;
                }

                return std::nullopt;
            }

            void removeBackups()
            {
                // One deleted, or kept as not the run's, is done with: the journal no longer names it as the run's.
                for (auto& change : changes)
                    if (change.backedUp && removeEntryOfRun (backupName (change), itemOf (change).backupIdentity))
                        journal.items.getReference (change.index).backupIdentity.reset();

                // The new items are on the disk already; should this flush fail, a power cut could at worst
                // bring back a backup, which the next run removes.
                flushAllToDisk (destinationFolders());
            }

            void rollback()
            {
                for (int i = changes.size(); --i >= 0;)
                {
                    auto& change = changes.getReference (i);

                    // The new item is moved out whole before it is deleted, so the destination never holds a
                    // partly deleted item, even when the process is stopped while undoing. What took its place
                    // meanwhile is not the run's: it stays, and so does the previous item, aside.
                    if (change.placed && ! isEntryOfRun (change.destination, itemOf (change).stagedIdentity))
                    {
                        keep (change.destination);

                        if (change.backedUp)
                            keep (backupName (change));

                        continue;
                    }

                    if (change.placed && ! moveToRunName (journal, change.index, RunName::staged, change.destination)
                        && ! removeItem (change.destination))
                        newLeftInPlace.insert (0, change.destination);

                    if (change.backedUp && ! moveBack (change))
                        previousKeptAside.insert (0, backupName (change));

                    removeEntryOfRun (stagedName (change), itemOf (change).stagedIdentity);
                }

                // Innermost first; a folder that holds anything, someone else's file included, stays.
                for (int i = createdFolders.size(); --i >= 0;)
                    ::rmdir (createdFolders.getReference (i).getFullPathName().toRawUTF8());

                flushAllToDisk (existingDestinationFolders());

                if (previousKeptAside.isEmpty() && newLeftInPlace.isEmpty())
                    logStep ("rolled back");
                else
                    logStep ("rolled back in part: " + juce::String (previousKeptAside.size()) + " kept aside, "
                             + juce::String (newLeftInPlace.size()) + " new left in place");
            }

            static bool isExecutableByAll (const juce::File& file)
            {
                struct stat info {};
                return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0111) == 0111;
            }

            // A move that fails may succeed a moment later, once whatever held the item lets it go.
            bool moveBack (const Change& change) const
            {
                for (int attempt = 1; ! moveItem (backupName (change), change.destination); ++attempt)
                {
                    if (attempt == moveBackTries)
                        return false;

                    juce::Thread::sleep (moveBackPauseMilliseconds);
                }

                return true;
            }

            // The destination whose item, staged copy or folder holds the file; the file itself otherwise.
            // Keeps errno as it stands, for the fault made after it.
            juce::File destinationConcerning (const juce::File& file) const
            {
                const auto systemError = errno;
                auto destination = file;

                for (auto& change : changes)
                    if (file == stagedName (change) || file.isAChildOf (stagedName (change)) || file == change.destination
                        || file.isAChildOf (change.destination) || file == change.destination.getParentDirectory())
                        destination = change.destination;

                errno = systemError;
                return destination;
            }

            // The folders whose entries the swap, its undoing and the commit change.
            juce::Array<juce::File> destinationFolders() const
            {
                juce::Array<juce::File> folders;

                for (auto& change : changes)
                    folders.addIfNotAlreadyThere (change.destination.getParentDirectory());

                return folders;
            }

            // After a rollback, the folders made for the destinations may be gone again.
            juce::Array<juce::File> existingDestinationFolders() const
            {
                auto folders = destinationFolders();
                folders.removeIf ([] (const juce::File& folder) { return ! folder.isDirectory(); });
                return folders;
            }

            const JournalItem& itemOf (const Change& change) const { return journal.items.getReference (change.index); }

            // The names the journal holds for a change's item now.
            const juce::File& stagedName (const Change& change) const { return runName (journal, change.index, RunName::staged); }
            const juce::File& backupName (const Change& change) const { return runName (journal, change.index, RunName::backup); }

            const TransactionInputs& inputs;
            Journal& journal;
            juce::Array<Change> changes;
            juce::Array<juce::File> createdFolders;   // outermost first, in the order they were made
            juce::Array<juce::File> previousKeptAside, newLeftInPlace;
        };
    }

    Journal installationJournal (const juce::File& workFolder, const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        const auto record = readRecord();
        Journal journal { JournalKind::installation, newRunIdentifier(), JournalStep::started, workFolder,
                          record.record ? record.record->run : juce::String(), {} };

        for (auto& item : payloadLayout::items)
        {
            const auto destination = payloadLayout::destinationOf (item, vst3Folder, homeFolder);
            journal.items.add ({ destination,
                                 siblingOfRun (destination, payloadLayout::stagedMarker, journal.run),
                                 siblingOfRun (destination, payloadLayout::backupMarker, journal.run),
                                 isPresent (destination) });
        }

        return journal;
    }

    bool journalIsDone (const Journal& journal, const FallibleStep<TransactionFault>& ended)
    {
        if (! ended)
            return ended.failure().keptAside.isEmpty() && ended.failure().leftInPlace.isEmpty();

        for (auto& item : journal.items)
            if (isEntryOfRun (item.backup, item.backupIdentity))
                return false;

        return true;
    }

    FallibleStep<TransactionFault> runTransaction (TransactionInputs& inputs)
    {
        Transaction transaction (inputs);
        auto done = transaction.run();

        if (! done)
        {
            done.failure().keptAside = transaction.keptAside();
            done.failure().leftInPlace = transaction.leftInPlace();
        }

        return done;
    }
}
