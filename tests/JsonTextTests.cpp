#include "engine/common/JsonText.h"
#include "engine/common/PathText.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/Journal.h"
#include "engine/transaction/RunNames.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    // Folder names that JUCE's own JSON does not bring back as they were, and some that it does.
    const juce::String oddNames[] {
        juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9 Plug-Ins"),           // beyond the BMP
        juce::String::fromUTF8 ("Cafe\xcc\x81 \xe2\x80\x94 M\xc3\xb3j"), // a combining mark, BMP letters
        "bell\x07" "and\x7f" "delete",
        "quote\" back\\slash\ttab\nline",
    };
}

// Laid out as JUCE lays out JSON on one line, so that readers of the status and the files see no change
// in form.
TEST (JsonText, isLaidOutAsJuceLaysItOut)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("installed", true);
    object->setProperty ("version", juce::var());
    object->setProperty ("size", (juce::int64) 1234567890123);
    object->setProperty ("paths", juce::Array<juce::var> { "/a b", "/c" });
    const juce::var value (object.release());

    EXPECT_EQ (jsonText (value), juce::JSON::toString (value, true));
}

// Every text comes back exactly, and the JSON is strict: no "\a", no half of a UTF-16 pair alone.
TEST (JsonText, bringsEveryTextBackExactly)
{
    for (auto& name : oddNames)
    {
        const auto written = jsonText (juce::var ("/Users/me/" + name));
        EXPECT_FALSE (written.contains ("\\a")) << written;
        EXPECT_EQ (textFromJson (juce::JSON::fromString (written)), "/Users/me/" + name) << written;
        EXPECT_EQ (textFromJson (juce::JSON::fromString (juce::JSON::toString (juce::var (name)))), name)
            << "JUCE's own halves are joined again";
    }

    EXPECT_EQ (jsonText (juce::var (textOfBytes ("/a\xff" "b"))), "\"/a\\\\xFFb\"");
}

// The record and the journal name every folder as it is, whatever it is called.
TEST (JsonText, recordAndJournalKeepEveryPath)
{
    for (auto& name : oddNames)
    {
        const juce::File folder ("/Users/me/" + name);
        const auto bundle = folder.getChildFile ("Solar Canyon.vst3");
        const InstallationRecord record { "SOLAR CANYON", "1.0.15", "1.0.8", "2026-12-21T18:00:00Z", "me", newRunIdentifier(),
                                          folder, { bundle },
                                          { { bundle.getChildFile ("a"), 12, juce::String::repeatedString ("ab", 32), 0644 } } };
        const auto read = recordFromText (toText (record));
        ASSERT_TRUE (read.has_value()) << toText (record);
        EXPECT_EQ (read->vst3Folder.getFullPathName(), folder.getFullPathName());
        EXPECT_EQ (read->destinations[0].getFullPathName(), bundle.getFullPathName());
        EXPECT_EQ (read->files.getReference (0).file.getFullPathName(), bundle.getChildFile ("a").getFullPathName());

        const auto run = newRunIdentifier();
        const Journal journal { JournalKind::installation, run, JournalStep::swapping, {}, {},
                                { { bundle, bundle.getSiblingFile (bundle.getFileName() + ".new-" + run),
                                    bundle.getSiblingFile (bundle.getFileName() + ".old-" + run), true } } };
        const auto readJournal = journalFromText (toText (journal));
        ASSERT_TRUE (readJournal.has_value()) << toText (journal);
        EXPECT_EQ (readJournal->items.getReference (0).destination.getFullPathName(), bundle.getFullPathName());
        EXPECT_EQ (readJournal->items.getReference (0).backup.getFullPathName(), journal.items.getReference (0).backup.getFullPathName());
    }
}
