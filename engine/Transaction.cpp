#include "Transaction.h"

#include "FileDigest.h"
#include "ItemCopy.h"
#include "PayloadLayout.h"

#include <cstdio>

namespace nativeInstaller
{
    namespace
    {
        // Runs a function when the scope is left, however it is left.
        template <typename Function>
        struct ScopeExit
        {
            Function function;
            ~ScopeExit() { function(); }
        };

        template <typename Function>
        ScopeExit (Function) -> ScopeExit<Function>;

        // A second pass takes what a passing failure left behind: a file that was busy for a moment, or one
        // that appeared while the folder was being emptied.
        void removeItem (const juce::File& item)
        {
            if (! item.deleteRecursively (false))
                item.deleteRecursively (false);
        }

        bool stage (const Change& change, const juce::File& homeFolder)
        {
            return change.source.exists()
                && change.destination != homeFolder
                && change.destination.getParentDirectory().createDirectory().wasOk()
                && copyItem (change.source, change.staged);
        }

        // A symbolic link counts as an item even when what it points to is missing, such as a drive that is
        // not mounted now: it is the user's, so it is moved aside and put back like any other.
        bool isPresent (const juce::File& item)
        {
            return item.exists() || item.isSymbolicLink();
        }

        // JUCE's moveFileTo moves only what exists, so a link whose target is missing is renamed directly.
        bool moveItem (const juce::File& item, const juce::File& target)
        {
            if (! item.exists() && item.isSymbolicLink())
                return std::rename (item.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

            return item.moveFileTo (target);
        }

        bool swapIn (Change& change)
        {
            if (isPresent (change.destination))
            {
                if (! moveItem (change.destination, change.backup))
                    return false;

                change.backedUp = true;
            }

            if (! change.staged.moveFileTo (change.destination))
                return false;

            change.placed = true;
            return true;
        }
    }

    bool runTransaction (const TransactionInputs& inputs)
    {
        const auto componentBundle = inputs.homeFolder.getChildFile ("Library/Audio/Plug-Ins/Components/Solar Canyon.component");
        const auto documentsFolder = inputs.homeFolder.getChildFile ("Library/Application Support/KORVEL/SOLAR CANYON");
        const auto stagingId = juce::Uuid().toString();

        juce::Array<Change> changes;

        auto addChange = [&] (const juce::String& sourcePath, const juce::File& destination)
        {
            changes.add ({ inputs.workFolder.getChildFile (sourcePath),
                           destination,
                           destination.getSiblingFile (destination.getFileName() + ".new-" + stagingId),
                           destination.getSiblingFile (destination.getFileName() + ".old-" + stagingId) });
        };

        auto rollback = [&]
        {
            for (int i = changes.size(); --i >= 0;)
            {
                auto& change = changes.getReference (i);

                // The new item is moved out whole before it is deleted, so the destination never holds a
                // partly deleted item, even when the process is stopped while undoing.
                if (change.placed && ! change.destination.moveFileTo (change.staged))
                    removeItem (change.destination);

                if (change.backedUp)
                    moveItem (change.backup, change.destination);

                removeItem (change.staged);
            }
        };

        auto installedFile = [&] (const juce::String& path)
        {
            if (path.startsWith ("VST3/"))
                return inputs.vst3Folder.getChildFile (path.substring (5));

            if (path.startsWith ("AU/"))
                return componentBundle.getParentDirectory().getChildFile (path.substring (3));

            return documentsFolder.getChildFile (path.substring (10));
        };

        addChange (payloadLayout::vst3Bundle, inputs.vst3Folder.getChildFile ("Solar Canyon.vst3"));
        addChange (payloadLayout::componentBundle, componentBundle);
        addChange (payloadLayout::instructionsFolder, documentsFolder.getChildFile ("Instructions"));
        addChange (payloadLayout::noticesFile, documentsFolder.getChildFile ("THIRD_PARTY_NOTICES.txt"));

        // Every way out that is not the commit below, an exception included, puts the previous items back.
        auto committed = false;
        ScopeExit rollbackUnlessCommitted { [&] { if (! committed) rollback(); } };

        for (auto& change : changes)
            if (! stage (change, inputs.homeFolder))
                return false;

        for (auto& change : changes)
            if (! swapIn (change))
                return false;

        juce::Array<juce::File> installed;
        juce::StringArray digests;

        for (auto& file : inputs.files)
        {
            installed.add (installedFile (file.path));
            digests.add (file.sha256);
        }

        if (! fileDigestsMatch (installed, digests))
            return false;

        for (int i = 0; i < inputs.files.size(); ++i)
        {
            auto& path = inputs.files.getReference (i).path;

            if ((path == payloadLayout::vst3Executable || path == payloadLayout::componentExecutable)
                && ! installed.getReference (i).setExecutePermission (true))
                return false;
        }

        committed = true;

        for (auto& change : changes)
            if (change.backedUp)
                removeItem (change.backup);

        return true;
    }
}
