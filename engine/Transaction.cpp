#include "Transaction.h"

#include "FileDigest.h"
#include "PayloadLayout.h"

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

        bool copyItem (const juce::File& source, const juce::File& target)
        {
            return source.isDirectory() ? source.copyDirectoryTo (target) : source.copyFileTo (target);
        }

        bool stage (const Change& change, const juce::File& homeFolder)
        {
            return change.source.exists()
                && change.destination != homeFolder
                && change.destination.getParentDirectory().createDirectory().wasOk()
                && copyItem (change.source, change.staged);
        }

        bool swapIn (Change& change)
        {
            if (change.destination.exists())
            {
                if (! change.destination.moveFileTo (change.backup))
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

                if (change.placed)
                    change.destination.deleteRecursively (false);

                if (change.backedUp)
                    change.backup.moveFileTo (change.destination);

                change.staged.deleteRecursively (false);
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

        for (auto& file : inputs.files)
        {
            auto installed = installedFile (file.path);

            if (! fileDigestMatches (installed, file.sha256))
                return false;

            if ((file.path == payloadLayout::vst3Executable || file.path == payloadLayout::componentExecutable)
                && ! installed.setExecutePermission (true))
                return false;
        }

        committed = true;

        for (auto& change : changes)
            if (change.backedUp)
                change.backup.deleteRecursively (false);

        return true;
    }
}
