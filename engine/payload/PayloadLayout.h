#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The rules a payload archive follows and where its items are installed. The installer checks the rules
// when it unpacks the archive, and the payload builder checks them before it writes one, so a release can
// never ship an archive that the installer would refuse.
namespace nativeInstaller::payloadLayout
{
    constexpr auto manifestName = "manifest.json";
    constexpr auto platform = "macos";
    constexpr auto version = "1.0.15";

    // Largest uncompressed size an archive entry may declare.
    constexpr juce::int64 maximumEntrySize = 200000000;

    // The folder an item is installed below.
    enum class Root
    {
        vst3Folder,   // the VST3 folder the user chose
        homeFolder    // the user's home folder
    };

    enum class Kind
    {
        folder,   // its manifest paths lie below it
        file      // its one manifest path is the item's own
    };

    // One payload item, installed as a unit.
    struct Item
    {
        const char* payloadPath;        // in the archive
        Kind kind;
        Root root;
        const char* installedPath;      // relative to the root
        const char* pluginExecutable;   // inside the item, the file to make executable; nullptr for none
    };

    // In the order in which the transaction installs them; one table for the whole program, so that an
    // item can be told by its address.
    inline constexpr std::array<Item, 4> items {{
        { "VST3/Solar Canyon.vst3", Kind::folder, Root::vst3Folder,
          "Solar Canyon.vst3", "Contents/MacOS/Solar Canyon" },
        { "AU/Solar Canyon.component", Kind::folder, Root::homeFolder,
          "Library/Audio/Plug-Ins/Components/Solar Canyon.component", "Contents/MacOS/Solar Canyon" },
        { "Documents/Instructions", Kind::folder, Root::homeFolder,
          "Library/Application Support/KORVEL/SOLAR CANYON/Instructions", nullptr },
        { "Documents/THIRD_PARTY_NOTICES.txt", Kind::file, Root::homeFolder,
          "Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt", nullptr }
    }};

    // The names a run gives what it makes for a while, each followed by a run identifier: its extraction
    // folder in the temporary folder, and beside each destination the staged copy and the previous item.
    constexpr auto workFolderPrefix = "KORVEL-Native-";
    constexpr auto stagedMarker = ".new-";
    constexpr auto backupMarker = ".old-";

    // Where the wizard proposes to put the VST3 bundle, relative to the home folder.
    constexpr auto defaultVst3Folder = "Library/Audio/Plug-Ins/VST3";

    // The item that a manifest path belongs to, or nullptr: a path below a folder item, or a file item's
    // own path.
    const Item* itemHolding (const juce::String& path);

    // True when a manifest path belongs to one of the four items that get installed.
    bool isAllowedPath (const juce::String& path);

    // True when a manifest path names one of the plug-in executables.
    bool isPluginExecutable (const juce::String& path);

    // Where an item, or a manifest path inside one, is installed for this VST3 folder and home folder;
    // a path outside every item has no place (an empty File).
    juce::File destinationOf (const Item& item, const juce::File& vst3Folder, const juce::File& homeFolder);

    // Where the four items are installed for this VST3 folder and home folder, in the table's order: every
    // part of a run that goes through the items takes their places from here.
    juce::Array<juce::File> destinationsOf (const juce::File& vst3Folder, const juce::File& homeFolder);
    juce::File installedFile (const juce::String& path, const juce::File& vst3Folder, const juce::File& homeFolder);
}
