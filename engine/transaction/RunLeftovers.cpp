#include "engine/transaction/RunLeftovers.h"

#include "engine/files/FolderEntries.h"
#include "engine/files/ItemOperations.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/EntryIdentity.h"

#include <cerrno>
#include <sys/stat.h>

namespace nativeInstaller
{
    SystemStep lookAt (const juce::File& entry)
    {
        struct stat info {};

        if (::lstat (entry.getFullPathName().toRawUTF8(), &info) == 0 || errno == ENOENT || errno == ENOTDIR)
            return Done{};

        return lastSystemError (entry);
    }

    namespace
    {
        // An entry that could not be deleted: why, about the entry itself.
        SystemStep leftBy (const juce::File& entry, const DeletionStep& deleted)
        {
            if (deleted)
                return Done{};

            return SystemError { deleted.failure().error.number, entry };
        }

        SystemStep removeUnlessLeft (const juce::File& entry, const std::optional<EntryIdentity>& identity)
        {
            if (auto looked = lookAt (entry); ! looked)
                return looked;

            // What is at the name and not the run's was kept, and told, by the step that met it.
            if (isEntryOfRun (entry, identity))
                return leftBy (entry, removeEntryOfRun (entry, identity));

            return Done{};
        }
    }

    SystemStep removeLeftoversOfRun (const Journal& journal)
    {
        for (auto& item : journal.items)
        {
            // An installation's staged name is its private staging folder; a removal's is the item it gave up.
            if (auto removed = removeUnlessLeft (item.staged, item.stagingIdentity ? item.stagingIdentity : item.stagedIdentity); ! removed)
                return removed;

            if (auto looked = lookAt (item.backup); ! looked)
                return looked;

            if (isEntryOfRun (item.backup, item.backupIdentity))
                return SystemError { EEXIST, item.backup };
        }

        if (journal.workFolder == juce::File())
            return Done{};

        if (auto looked = lookAt (journal.workFolder); ! looked)
            return looked;

        // The extraction folder was the run's own, held until its removal: what is at its name now is the
        // user's, as WorkFolder removes it.
        if (isPresent (journal.workFolder))
            return leftBy (journal.workFolder, removeItem (journal.workFolder));

        return Done{};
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
