#include "engine/transaction/RunLeftovers.h"

#include "engine/files/FolderEntries.h"
#include "engine/files/ItemOperations.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/EntryIdentity.h"

#include <cerrno>
#include <sys/stat.h>

namespace nativeInstaller
{
    int lookingFault (const juce::File& entry)
    {
        struct stat info {};

        if (::lstat (entry.getFullPathName().toRawUTF8(), &info) == 0 || errno == ENOENT || errno == ENOTDIR)
            return 0;

        return errno;
    }

    namespace
    {
        std::optional<LeftEntry> leftUnlessRemoved (const juce::File& entry, const std::optional<EntryIdentity>& identity)
        {
            if (const auto fault = lookingFault (entry); fault != 0)
                return LeftEntry { entry, fault };

            // What is at the name and not the run's was kept, and told, by the step that met it.
            if (DeletionFault fault; isEntryOfRun (entry, identity) && ! removeEntryOfRun (entry, identity, &fault))
                return LeftEntry { entry, fault.systemError };

            return std::nullopt;
        }
    }

    std::optional<LeftEntry> removeLeftoversOfRun (const Journal& journal)
    {
        for (auto& item : journal.items)
        {
            // An installation's staged name is its private staging folder; a removal's is the item it gave up.
            if (auto left = leftUnlessRemoved (item.staged, item.stagingIdentity ? item.stagingIdentity : item.stagedIdentity))
                return left;

            if (const auto fault = lookingFault (item.backup); fault != 0)
                return LeftEntry { item.backup, fault };

            if (isEntryOfRun (item.backup, item.backupIdentity))
                return LeftEntry { item.backup, EEXIST };
        }

        if (journal.workFolder == juce::File())
            return std::nullopt;

        if (const auto fault = lookingFault (journal.workFolder); fault != 0)
            return LeftEntry { journal.workFolder, fault };

        // The extraction folder was the run's own, held until its removal: what is at its name now is the
        // user's, as WorkFolder removes it.
        if (DeletionFault fault; isPresent (journal.workFolder) && ! removeItem (journal.workFolder, &fault))
            return LeftEntry { journal.workFolder, fault.systemError };

        return std::nullopt;
    }

    juce::Array<juce::File> runNamedEntriesBeside (const juce::Array<juce::File>& destinations)
    {
        juce::Array<juce::File> found;

        for (auto& destination : destinations)
            for (auto marker : { payloadLayout::stagedMarker, payloadLayout::backupMarker })
                for (const auto& entry : juce::RangedDirectoryIterator (destination.getParentDirectory(), false,
                                                                         destination.getFileName() + marker + "*",
                                                                         juce::File::findFilesAndDirectories,
                                                                         juce::File::FollowSymlinks::no))
                {
                    const auto file = entry.getFile();
                    const auto identifier = file.getFileName().fromFirstOccurrenceOf (destination.getFileName() + marker, false, false);
                    struct stat info {};

                    if (isRunIdentifier (identifier) && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && isOwnEntry (info))
                        found.addIfNotAlreadyThere (file);
                }

        return found;
    }
}
