/*
 * Checks the payload layout from two sides. The first test sends literal manifest paths through
 * the three lookups and holds them to one answer: a path with an installed place is allowed, a
 * path without one is refused. The second runs the Python script that keeps its own table of items
 * and compares it with the C++ table by position, so both tables must change together and keep the
 * same order.
 */
#include "engine/payload/PayloadLayout.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

TEST (PayloadLayout, eachManifestPathHasOnePlace)
{
    const juce::File vst3 ("/Volumes/Plug-Ins/VST3"), home ("/Users/me");

    // An empty `installed` marks a path that has no place. The file returned for it must then be
    // an empty juce::File, whose full path is "", and the path must not be allowed.
    struct Case { const char* path; const char* installed; bool executable; };

    // Several refused rows sit close to accepted ones. `Solar Canyon.vst3.old` begins with the
    // name of a folder item but is another folder, so a bare prefix match would let it in. `Solar
    // Canyon2` lies inside the item and is installed, yet it is not the plug-in executable: that
    // path has to match to its end.
    const Case cases[] {
        { "VST3/Solar Canyon.vst3/Contents/Info.plist",          "/Volumes/Plug-Ins/VST3/Solar Canyon.vst3/Contents/Info.plist", false },
        { "VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon",  "/Volumes/Plug-Ins/VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon", true },
        { "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon",
          "/Users/me/Library/Audio/Plug-Ins/Components/Solar Canyon.component/Contents/MacOS/Solar Canyon", true },
        { "Documents/Instructions/PL/Manual.pdf",
          "/Users/me/Library/Application Support/KORVEL/SOLAR CANYON/Instructions/PL/Manual.pdf", false },
        { "Documents/THIRD_PARTY_NOTICES.txt",
          "/Users/me/Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt", false },
        { "Documents/THIRD_PARTY_NOTICES.txt/x",                  "", false },   // a file item holds nothing below it
        { "Documents/Instructions",                               "", false },   // nor is a folder item a file
        { "VST3/Solar Canyon.vst3.old/Contents/Info.plist",       "", false },
        { "Documents/Other.txt",                                  "", false },
        { "manifest.json",                                        "", false },
        { "VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon2",  "/Volumes/Plug-Ins/VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon2", false },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (payloadLayout::installedFile (c.path, vst3, home).getFullPathName(), juce::String (c.installed)) << c.path;
        EXPECT_EQ (payloadLayout::isAllowedPath (c.path), *c.installed != 0) << c.path;
        EXPECT_EQ (payloadLayout::isPluginExecutable (c.path), c.executable) << c.path;
    }
}

// The scripts keep their own copy of the table of items; it must say what this one says.
TEST (PayloadLayout, theScriptsTableIsThisOne)
{
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "python3", TESTS_SOURCE_DIR "/fault/payload_items.py", "table" }));
    const auto table = juce::JSON::parse (python.readAllProcessOutput());
    // Output that is no JSON parses to a void var, which has no `items` array, so the null check
    // ends the test. The pointer refers to data that `table` holds.
    const auto* items = table["items"].getArray();

    ASSERT_NE (items, nullptr);
    // The loop below indexes both tables with one counter, so equal sizes must be established
    // first.
    ASSERT_EQ (items->size(), (int) payloadLayout::items.size());
    EXPECT_EQ (table["defaultVst3Folder"].toString(), payloadLayout::defaultVst3Folder);
    EXPECT_EQ (table["workFolderPrefix"].toString(), payloadLayout::workFolderPrefix);
    EXPECT_EQ (table["stagedMarker"].toString(), payloadLayout::stagedMarker);
    EXPECT_EQ (table["backupMarker"].toString(), payloadLayout::backupMarker);

    for (int i = 0; i < items->size(); ++i)
    {
        const auto& item = payloadLayout::items[(size_t) i];
        const auto& script = items->getReference (i);

        EXPECT_EQ (script["payload_path"].toString(), item.payloadPath);
        EXPECT_EQ (script["kind"].toString(), item.kind == payloadLayout::Kind::folder ? "folder" : "file");
        EXPECT_EQ (script["root"].toString(), item.root == payloadLayout::Root::vst3Folder ? "vst3" : "home");
        EXPECT_EQ (script["installed"].toString(), item.installedPath);
        // An item without an executable has a null pointer here and an empty string in the
        // script's table.
        EXPECT_EQ (script["executable"].toString(), juce::String (item.pluginExecutable != nullptr ? item.pluginExecutable : ""));
    }
}
