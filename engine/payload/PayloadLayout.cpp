/*
 * Matches manifest paths against the table of payload items and works out where each item lands on
 * disk. Every path query goes through itemHolding, so permission, executable status and
 * destination rest on one matching rule. Nothing here touches the disk or keeps state.
 */
#include "engine/payload/PayloadLayout.h"

namespace nativeInstaller::payloadLayout
{
    namespace
    {
        bool holds (const Item& item, const juce::String& path)
        {
            // The added slash keeps "Documents/Instructions.txt" out of the item
            // "Documents/Instructions"; a folder's bare path doesn't match either.
            return item.kind == Kind::folder ? path.startsWith (juce::String (item.payloadPath) + "/")
                                             : path == item.payloadPath;
        }

        juce::String pluginExecutablePath (const Item& item)
        {
            return juce::String (item.payloadPath) + "/" + item.pluginExecutable;
        }
    }

    const Item* itemHolding (const juce::String& path)
    {
        // Iterates by reference, because the returned address must point into the shared table and
        // not at a loop copy.
        for (auto& item : items)
            if (holds (item, path))
                return &item;

        return nullptr;
    }

    bool isAllowedPath (const juce::String& path)
    {
        return itemHolding (path) != nullptr;
    }

    bool isPluginExecutable (const juce::String& path)
    {
        auto* item = itemHolding (path);
        // The tests run in this order because the document items have no executable to build a
        // path from.
        return item != nullptr && item->pluginExecutable != nullptr && path == pluginExecutablePath (*item);
    }

    juce::File destinationOf (const Item& item, const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        return (item.root == Root::vst3Folder ? vst3Folder : homeFolder).getChildFile (item.installedPath);
    }

    juce::Array<juce::File> destinationsOf (const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        juce::Array<juce::File> destinations;

        for (auto& item : items)
            destinations.add (destinationOf (item, vst3Folder, homeFolder));

        return destinations;
    }

    juce::File installedFile (const juce::String& path, const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        auto* item = itemHolding (path);

        if (item == nullptr)
            return {};

        const auto destination = destinationOf (*item, vst3Folder, homeFolder);
        // Skips the item's path and its slash: "AU/Solar Canyon.component/Contents/Info.plist"
        // loses 26 characters and leaves "Contents/Info.plist".
        const auto insideItem = path.substring (juce::String (item->payloadPath).length() + 1);
        return item->kind == Kind::folder ? destination.getChildFile (insideItem) : destination;
    }
}
