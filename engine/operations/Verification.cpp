#include "engine/operations/Verification.h"

#include "engine/files/FileDigest.h"
#include "engine/locks/InstallationLock.h"
#include "engine/files/ItemOperations.h"
#include "engine/transaction/Journal.h"
#include "engine/transaction/Recovery.h"
#include "engine/common/ParallelTasks.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/common/StopRequest.h"
#include "engine/transaction/WorkFolder.h"

#include <array>
#include <map>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        // An installed file that the manifest lists, with what it should hold.
        struct ListedFile
        {
            juce::File file;
            juce::String sha256;
            bool pluginExecutable;
        };

        bool isRealFolder (const juce::File& entry)
        {
            return entry.isDirectory() && ! entry.isSymbolicLink();
        }

        bool isRegularFile (const juce::File& entry)
        {
            return entry.existsAsFile() && ! entry.isSymbolicLink();
        }

        bool isExecutableForEveryone (const juce::File& file)
        {
            struct stat info {};
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0111) == 0111;
        }

        // The entries of a folder, sorted, without following symbolic links.
        juce::Array<juce::File> entriesOf (const juce::File& folder)
        {
            juce::Array<juce::File> entries;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                     juce::File::FollowSymlinks::no))
                entries.add (entry.getFile());

            entries.sort();
            return entries;
        }

        class InstallationCheck
        {
        public:
            InstallationCheck (const ManifestFiles& manifest, const juce::File& vst3Folder)
            {
                const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

                for (auto& item : payloadLayout::items)
                    destinations.add (payloadLayout::destinationOf (item, vst3Folder, home));

                for (auto& file : manifest)
                    listed[indexOfItemHolding (file.path)].add ({ payloadLayout::installedFile (file.path, vst3Folder, home),
                                                                  file.sha256,
                                                                  payloadLayout::isPluginExecutable (file.path) });
            }

            Fallible<Findings, VerificationFailure> run()
            {
                const auto unreadable = readDigests();

                // A stop makes the digests that were still to be read come back empty.
                if (stopRequested())
                    return VerificationStep::stopRequested;

                if (unreadable != juce::File())
                    return VerificationFailure { VerificationStep::fileUnreadable, unreadable };

                for (size_t i = 0; i < payloadLayout::items.size(); ++i)
                    checkItem (i);

                return findings;
            }

        private:
            // Each file that includes the table has a copy of it, so the item is found by its path.
            static size_t indexOfItemHolding (const juce::String& path)
            {
                const juce::String payloadPath (payloadLayout::itemHolding (path)->payloadPath);
                size_t index = 0;

                while (payloadPath != payloadLayout::items[index].payloadPath)
                    ++index;

                return index;
            }

            bool itemIsInPlace (size_t index) const
            {
                const auto& destination = destinations.getReference ((int) index);
                return payloadLayout::items[index].kind == payloadLayout::Kind::folder ? isRealFolder (destination)
                                                                                       : isPresent (destination);
            }

            // The digests of every listed regular file in an item that is in place, several at once. Yields
            // the first of them that exists but cannot be read, if there is one.
            juce::File readDigests()
            {
                for (size_t i = 0; i < listed.size(); ++i)
                    if (itemIsInPlace (i))
                        for (auto& file : listed[i])
                            if (isRegularFile (file.file))
                                toRead.add (file.file);

                std::vector<juce::String> results ((size_t) toRead.size());

                runTasksInParallel (toRead.size(), [&] (int index)
                {
                    results[(size_t) index] = fileDigest (toRead.getReference (index));
                    return results[(size_t) index].isNotEmpty();
                });

                for (int i = 0; i < toRead.size(); ++i)
                    digests[toRead.getReference (i).getFullPathName()] = results[(size_t) i];

                for (int i = 0; i < toRead.size(); ++i)
                    if (results[(size_t) i].isEmpty())
                        return toRead.getReference (i);

                return {};
            }

            void checkItem (size_t index)
            {
                const auto& destination = destinations.getReference ((int) index);

                if (! isPresent (destination))
                    return add (FindingKind::missing, destination);

                if (! itemIsInPlace (index))
                    return add (FindingKind::changed, destination);

                for (auto& file : listed[index])
                    checkFile (file);

                if (payloadLayout::items[index].kind == payloadLayout::Kind::folder)
                    findUnexpected (destination, foldersHolding (listed[index], destination), listedPaths (listed[index]));
            }

            void checkFile (const ListedFile& listedFile)
            {
                const auto& file = listedFile.file;

                if (! isPresent (file))
                    return add (FindingKind::missing, file);

                if (! isRegularFile (file) || digests[file.getFullPathName()] != listedFile.sha256)
                    add (FindingKind::changed, file);

                if (listedFile.pluginExecutable && isRegularFile (file) && ! isExecutableForEveryone (file))
                    add (FindingKind::notExecutable, file);
            }

            // Every entry below the folder that is neither a listed file nor a folder on the way to one; an
            // unexpected folder is one finding, whatever it holds. Where such a folder belongs, anything
            // else (a file, a link to a folder) has changed.
            void findUnexpected (const juce::File& folder, const std::set<juce::String>& folders, const std::set<juce::String>& files)
            {
                for (auto& entry : entriesOf (folder))
                {
                    const auto path = entry.getFullPathName();

                    if (files.count (path) != 0)
                        continue;

                    if (folders.count (path) == 0)
                        add (FindingKind::unexpected, entry);
                    else if (isRealFolder (entry))
                        findUnexpected (entry, folders, files);
                    else
                        add (FindingKind::changed, entry);
                }
            }

            static std::set<juce::String> listedPaths (const juce::Array<ListedFile>& files)
            {
                std::set<juce::String> paths;

                for (auto& file : files)
                    paths.insert (file.file.getFullPathName());

                return paths;
            }

            // The folders between an item's top and its listed files.
            static std::set<juce::String> foldersHolding (const juce::Array<ListedFile>& files, const juce::File& top)
            {
                std::set<juce::String> folders;

                for (auto& file : files)
                    for (auto folder = file.file.getParentDirectory(); folder.isAChildOf (top); folder = folder.getParentDirectory())
                        folders.insert (folder.getFullPathName());

                return folders;
            }

            void add (FindingKind kind, const juce::File& file)
            {
                findings.add ({ kind, file });
            }

            juce::Array<juce::File> destinations;
            std::array<juce::Array<ListedFile>, payloadLayout::items.size()> listed;
            juce::Array<juce::File> toRead;
            std::map<juce::String, juce::String> digests;
            Findings findings;
        };
    }

    juce::String findingName (FindingKind kind)
    {
        switch (kind)
        {
            case FindingKind::missing:        return "missing";
            case FindingKind::changed:        return "changed";
            case FindingKind::notExecutable:  return "notExecutable";
            case FindingKind::unexpected:     return "unexpected";
        }

        return {};
    }

    Fallible<Findings, VerificationFailure> verifyInstallation (ArchiveBytes archive, const juce::File& vst3Folder)
    {
        const InstallationLock installationLock { installationLockPatience };

        if (installationLock.wasRefused())
            return VerificationFailure { VerificationStep::lockNotObtained, installationLock.refusedAt(), installationLock.systemError() };

        if (! installationLock.isHeld())
            return VerificationStep::lockNotObtained;

        if (stopRequested())
            return VerificationStep::stopRequested;

        if (const auto recovered = finishInterruptedRuns(); ! recovered)
            return VerificationFailure { VerificationStep::recoveryFailed, recovered.failure().entry, recovered.failure().systemError };

        // The archive is read by the installation's own rules, so a payload that an installation would
        // refuse is refused here too. Its folder is named in a journal, so that a later run removes it
        // should this one be killed.
        const Journal journal { JournalKind::verification, newRunIdentifier(), JournalStep::started,
                                newWorkFolderIn (WorkFolder::location()), {}, {} };

        if (! writeJournal (journal))
            return VerificationFailure { VerificationStep::workFolderNotCreated, journalsFolder(), errno };

        const juce::ScopeGuard removeJournalAtTheEnd { [&] { removeJournal (journal.run); } };
        WorkFolder workFolder { journal.workFolder };

        if (! workFolder.create())
            return VerificationFailure { VerificationStep::workFolderNotCreated, workFolder.getFile().getParentDirectory(), errno };

        const auto manifest = unpackArchive (archive.data, archive.size, workFolder.getFile());

        if (! manifest)
            return VerificationStep::archiveRefused;

        if (stopRequested())
            return VerificationStep::stopRequested;

        return InstallationCheck (*manifest, vst3Folder).run();
    }
}
