/*
 * Creates or moves a run's entries at names the journal already holds, and swaps a name for a
 * fresh one when something else occupies it. Both move functions hand their rename to
 * makeAtRunName as a callback, so the retry loop and its journal writes exist once. The caller's
 * journal must already hold a first name, which is tried unchanged.
 */
#include "engine/transaction/RunNames.h"

#include "engine/files/ItemOperations.h"
#include "engine/payload/PayloadLayout.h"

#include <cerrno>

namespace nativeInstaller
{
    namespace
    {
        // Each taken name costs another user a create; a few fresh ones outlast any watcher that is not
        // guessing identifiers.
        constexpr int namesToTry = 5;

        juce::File& nameOf (JournalItem& item, RunName which)
        {
            return which == RunName::staged ? item.staged : item.backup;
        }

        const char* markerOf (RunName which)
        {
            return which == RunName::staged ? payloadLayout::stagedMarker : payloadLayout::backupMarker;
        }

        // A rename onto a folder with contents may report ENOTEMPTY instead of EEXIST.
        bool isTaken (int systemError)
        {
            return systemError == EEXIST || systemError == ENOTEMPTY;
        }
    }

    const juce::File& runName (const Journal& journal, int item, RunName which)
    {
        auto& names = journal.items.getReference (item);
        return which == RunName::staged ? names.staged : names.backup;
    }

    SystemStep makeAtRunName (Journal& journal, int item, RunName which, const std::function<SystemStep (const juce::File&)>& make)
    {
        // A reference into the journal, so a name replaced below is what writeJournal stores.
        auto& names = journal.items.getReference (item);

        for (int tried = 1;; ++tried)
        {
            auto made = make (nameOf (names, which));

            // Other errors return at once; the fifth taken name returns before another is drawn,
            // so at most four rewrites happen.
            if (made || ! isTaken (made.failure().number) || tried == namesToTry)
                return made;

            nameOf (names, which) = siblingOfRun (names.destination, markerOf (which), newRunIdentifier());

            // On failure, make is not called with the unrecorded name.
            if (auto written = writeJournal (journal); ! written)
                return written;
        }
    }

    SystemStep moveToRunName (Journal& journal, int item, RunName which, const juce::File& entry)
    {
        return makeAtRunName (journal, item, which, [&entry] (const juce::File& name) { return moveItem (entry, name); });
    }

    SystemStep moveToRunNameIn (Journal& journal, int item, RunName which, int folderDescriptor)
    {
        const auto entry = journal.items.getReference (item).destination.getFileName();

        return makeAtRunName (journal, item, which, [&] (const juce::File& name)
                              { return moveEntry (folderDescriptor, entry, name.getFileName()); });
    }
}
