/*
 * Checks the sentences that tell a user why a run failed and what to do, for installations through
 * reasonLine and for removals through removalReasonLine. The helpers fill an Outcome as a failed
 * run would; the general tests go through the reasons in three languages and compare the lines
 * with each other and with shared phrases, while others pin the exact wording. A thread through
 * the later tests is that a line must not claim that nothing was changed when something may have
 * been.
 */
#include "ui/ReasonLine.h"

#include "texts/ByteSize.h"
#include "texts/Texts.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    // Path and sizes can be left out for reasons that do not name them. The fields for an earlier
    // run, a partial removal or entries left behind keep their defaults, and the tests set them
    // afterwards.
    Outcome failure (Reason reason, const char* path = "", juce::int64 needed = 0, juce::int64 free = 0)
    {
        Outcome outcome;
        outcome.resultCode = 3;
        outcome.reason = reason;
        outcome.path = juce::String (path).isEmpty() ? juce::File() : juce::File (path);
        outcome.bytesNeeded = needed;
        outcome.bytesFree = free;
        return outcome;
    }

    // A rollback that left the previous items aside at these paths, and new ones in place at those.
    Outcome notUndone (juce::Array<juce::File> keptAside, juce::Array<juce::File> leftInPlace)
    {
        // Items kept aside decide the reason, even when new items were left in place too; with
        // none aside, it is the new version that remains.
        auto outcome = failure (keptAside.isEmpty() ? Reason::newVersionLeftInPlace : Reason::previousVersionKeptAside);
        outcome.keptAside = keptAside;
        outcome.leftInPlace = leftInPlace;
        return outcome;
    }

    // The expected texts hold accented letters and non-breaking spaces. Constructing a
    // juce::String straight from such a char pointer would treat the bytes as plain ASCII.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

namespace
{
    const Language languages[] { Language::english, Language::polish, Language::french };

    // Every reason a run can fail with, each with what it names: a path, the sizes, the items a rollback
    // left.
    juce::Array<Outcome> everyFailure()
    {
        juce::Array<Outcome> outcomes;

        // Counts through the enumerators, so it needs them to be consecutive, with notAccepted
        // first and unexpected last. A reason added between them is tested without a change here.
        for (auto reason = (int) Reason::notAccepted; reason <= (int) Reason::unexpected; ++reason)
        {
            // The two rollback reasons name lists of items instead of a path, so they need their
            // own outcomes.
            if ((Reason) reason == Reason::previousVersionKeptAside)
                outcomes.add (notUndone ({ juce::File ("/Users/me/VST3/.old-Solar Canyon.vst3") }, { juce::File ("/c/Z") }));
            else if ((Reason) reason == Reason::newVersionLeftInPlace)
                outcomes.add (notUndone ({}, { juce::File ("/c/Z") }));
            else
                outcomes.add (failure ((Reason) reason, "/Volumes/USB/VST3", 30400000, 12900000));
        }

        return outcomes;
    }

    // Knows the paths that everyFailure() puts in: the shared one, and the item left in place in
    // both rollback outcomes. Change them together, or the comparison between languages loses its
    // meaning.
    bool namesAPath (const juce::String& line)
    {
        return line.contains ("/Volumes/USB/VST3") || line.contains ("/c/Z");
    }
}

// Every reason has its own line in each language: worded differently in each, naming the path, the
// sizes and the items left wherever the Language::english line does, with every placeholder filled in; any other
// language reads English.
TEST (ReasonLine, saysWhyAndWhatToDoInEachLanguage)
{
    // Collects the lines so far, so that two reasons with the same English text are noticed.
    juce::StringArray englishLines;

    for (auto& outcome : everyFailure())
    {
        const auto reason = (int) outcome.reason;
        const auto english = reasonLine (outcome, Language::english);
        EXPECT_TRUE (english.isNotEmpty()) << reason;
        EXPECT_FALSE (englishLines.contains (english)) << reason << ": the line of another reason";
        englishLines.add (english);
        // 4 stands for none of the three languages tested here, and has to fall back to English.
        EXPECT_EQ (reasonLine (outcome, (Language) 4), english) << reason;

        for (auto language : languages)
        {
            const auto line = reasonLine (outcome, language);
            // A brace left over means a placeholder that was not filled in. This holds because the
            // paths from everyFailure() have no braces of their own.
            EXPECT_FALSE (line.containsAnyOf ("{}")) << reason << ": " << line;
            // Compares with English instead of demanding a path, since some reasons have none to
            // name. A translation that drops the path, or adds one, fails here.
            EXPECT_EQ (namesAPath (line), namesAPath (english)) << reason << ": " << line;

            if (language != Language::english)
            {
                EXPECT_NE (line, english) << reason;
            }

            if (outcome.reason == Reason::notEnoughSpace)
            {
                // The need is rounded up and the free space down, so that rounding cannot make the
                // space look sufficient when it is not.
                EXPECT_TRUE (line.contains (byteSizeText (outcome.bytesNeeded, language, Rounding::up))) << line;
                EXPECT_TRUE (line.contains (byteSizeText (outcome.bytesFree, language, Rounding::down))) << line;
            }

            // Runs for the reason previousVersionKeptAside alone, as the other outcomes here have
            // an empty list. The user needs the full path to find the earlier version.
            for (auto& kept : outcome.keptAside)
            {
                EXPECT_TRUE (line.contains (kept.getFullPathName())) << line;
            }
        }
    }
}

// A removal's line says that nothing was removed where an installation's says that nothing was changed,
// and after a removal that committed, names the folder where what is left lies and says what to do
// with it.
TEST (ReasonLine, removalSaysWhatWasRemovedAndWhatToDo)
{
    for (auto& outcome : everyFailure())
    {
        for (auto language : languages)
        {
            const auto installation = reasonLine (outcome, language);
            const auto removal = removalReasonLine (outcome, language);
            const auto reason = (int) outcome.reason;
            EXPECT_TRUE (removal.isNotEmpty()) << reason;
            EXPECT_FALSE (removal.contains (text (TextKey::noteNothingChanged, language))) << reason << ": " << removal;
            // Holds both ways: a removal says that nothing was removed exactly for those reasons
            // where an installation says that nothing was changed.
            EXPECT_EQ (removal.contains (text (TextKey::noteNothingRemoved, language)),
                       installation.contains (text (TextKey::noteNothingChanged, language))) << reason << ": " << removal;
        }
    }

    // A removal that had begun when it met a folder it could not write to. Without the flag, the
    // same reason would describe a run that removed nothing.
    auto partly = failure (Reason::folderNotWritable, "/Users/me/Library/Application Support/KORVEL/SOLAR CANYON");
    partly.removedInPart = true;

    for (auto language : languages)
    {
        const auto line = removalReasonLine (partly, language);
        EXPECT_TRUE (line.contains (partly.path.getFullPathName())) << line;
        EXPECT_FALSE (line.contains (text (TextKey::noteNothingRemoved, language))) << line;
    }

    // Guards against the removal falling back to the installation's sentence for this reason.
    EXPECT_NE (removalReasonLine (failure (Reason::interrupted), Language::english), reasonLine (failure (Reason::interrupted), Language::english))
        << "an interrupted removal is told as a removal";
    EXPECT_EQ (removalReasonLine (Outcome {}, Language::english), "") << "a success has none";
}

TEST (ReasonLine, successHasNone)
{
    Outcome success;
    EXPECT_EQ (reasonLine (success, Language::english), "");
    // With no failure there is no path to write, so the given function must not bring any text
    // into the line.
    EXPECT_EQ (reasonLine (success, Language::french, [] (const juce::String&) { return juce::String ("x"); }), "");
}

// The path goes through the given function, and only the path: a brace in it stays as it is.
TEST (ReasonLine, pathIsWrittenAsGiven)
{
    // The path contains what looks like the placeholder for the free space. If the sizes were
    // filled in after the path, over the whole line, "{free}" would turn into "1 kB".
    const auto outcome = failure (Reason::notEnoughSpace, "/Volumes/{free}/VST3", 2000, 1000);
    // The angle brackets mark what passed through the function: they must surround the path and
    // nothing else. The sizes count in thousands, so 2000 bytes read as 2 kB.
    EXPECT_EQ (reasonLine (outcome, Language::english, [] (const juce::String& path) { return "<" + path + ">"; }),
               juce::String::fromUTF8 ("The disk holding </Volumes/{free}/VST3> needs 2\u00a0kB and has 1\u00a0kB free. Nothing was changed. "
               "Free up some space, then try again."));
}

// A run that first completed an interrupted earlier one, or tried to, may have changed something, so its
// line never says that nothing was changed; a line without that sentence stays as it is.
TEST (ReasonLine, earlierRunIsNotNothingChanged)
{
    // Three outcomes for three effects: one whose sentence is replaced, one whose line has no such
    // sentence, and one where the earlier run could not be completed.
    auto full = failure (Reason::notEnoughSpace, "/Volumes/USB/VST3", 2000, 1000);
    full.earlierRun = Outcome::EarlierRun::completed;
    auto unexpected = failure (Reason::unexpected);
    unexpected.earlierRun = Outcome::EarlierRun::completed;
    auto driveFailed = failure (Reason::driveFailed, "/Volumes/USB/VST3");
    driveFailed.earlierRun = Outcome::EarlierRun::notCompleted;

    EXPECT_EQ (reasonLine (full, Language::english), utf8 ("The disk holding /Volumes/USB/VST3 needs 2\u00a0kB and has 1\u00a0kB free. "
                                                 "An interrupted earlier run was completed first; nothing else was changed. Free up some space, then try again."));
    EXPECT_EQ (reasonLine (full, Language::polish), utf8 ("Na dysku z folderem /Volumes/USB/VST3 potrzeba 2\u00a0kB, a wolne jest tylko 1\u00a0kB. "
                                                "Najpierw dokończono przerwane wcześniejsze uruchomienie; poza tym niczego nie zmieniono. Zwolnij trochę miejsca i spróbuj ponownie."));
    EXPECT_EQ (reasonLine (full, Language::french).contains (utf8 ("rien d’autre n’a été modifié")), true);
    // This line makes no claim about changes, so the completed earlier run adds nothing to it.
    EXPECT_EQ (reasonLine (unexpected, Language::english), reasonLine (failure (Reason::unexpected), Language::english));

    // With notCompleted the sentence says that the earlier run is still to be put right, and by
    // what, instead of saying that it was completed.
    EXPECT_EQ (reasonLine (driveFailed, Language::english), utf8 ("The drive holding /Volumes/USB/VST3 reports errors or stopped answering. "
                                                        "What an interrupted earlier run left could not be put right yet; running the installer again does it once the cause is fixed. "
                                                        "Check the drive and its connection, then try again."));

    // The flag works in reasonLine as well as in removalReasonLine: the sentence about changes
    // gives way to one saying what was removed and what is left.
    auto removedInPart = failure (Reason::folderNotWritable, "/Users/ana/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents");
    removedInPart.removedInPart = true;
    EXPECT_EQ (reasonLine (removedInPart, Language::english), utf8 ("The installer cannot write to /Users/ana/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents. "
                                                          "SOLAR CANYON was removed except what is in that folder; run the removal again once it can be changed. "
                                                          "Choose a folder you can write to, or check its permissions."));

    // Repeats the rule for the three languages, so a translation that keeps the phrase beside the
    // new sentence is caught.
    for (auto language : { Language::english, Language::polish, Language::french })
        for (auto& outcome : { full, driveFailed, removedInPart })
            EXPECT_FALSE (reasonLine (outcome, language).contains (text (TextKey::noteNothingChanged, language)));
}

// A rollback that left entries it had not made where they are names them, never saying that nothing was
// changed or that everything was put back.
TEST (ReasonLine, keptEntriesAreNamedNotNothingChanged)
{
    // The first path is the beginning of the second, so a check for the longer one covers both
    // texts, and the exact lines below show that the two are listed separately.
    const juce::Array<juce::File> kept { juce::File ("/Library/VST3/Solar Canyon.vst3"), juce::File ("/Library/VST3/Solar Canyon.vst3.old-1") };
    auto driveFailed = failure (Reason::driveFailed, "/Library/VST3");
    driveFailed.keptOthers = kept;
    auto interrupted = failure (Reason::interrupted);
    interrupted.keptOthers = kept;

    // The entries are listed in the order given, separated by commas, and the claim is narrowed to
    // "Nothing else was changed".
    EXPECT_EQ (reasonLine (driveFailed, Language::english), utf8 ("The drive holding /Library/VST3 reports errors or stopped answering. "
                                                        "What this run did not make was left where it is: /Library/VST3/Solar Canyon.vst3, "
                                                        "/Library/VST3/Solar Canyon.vst3.old-1. Nothing else was changed. Check the drive and its connection, then try again."));
    // An interrupted run normally says that everything was put back. With entries left behind,
    // that too is narrowed, to everything else.
    EXPECT_EQ (reasonLine (interrupted, Language::english), utf8 ("The installation was interrupted, and everything else was put back as it was, but what this run did "
                                                        "not make was left where it is: /Library/VST3/Solar Canyon.vst3, /Library/VST3/Solar Canyon.vst3.old-1. "
                                                        "Run the installer again."));

    for (auto language : { Language::english, Language::polish, Language::french })
    {
        for (auto& outcome : { driveFailed, interrupted, failure (Reason::unexpected) })
        {
            // The elements of a braced list are const, so the entries are set on a copy. This is
            // where the unexpected failure gets its entries; the other two have them already.
            auto named = outcome;
            named.keptOthers = kept;
            const auto line = reasonLine (named, language);
            EXPECT_FALSE (line.contains (text (TextKey::noteNothingChanged, language))) << line;
            // The full phrase about putting back would be as wrong as the one about no changes,
            // since the named entries stayed where they were.
            EXPECT_FALSE (line.contains (text (TextKey::notePutBack, language))) << line;
            EXPECT_TRUE (line.contains ("/Library/VST3/Solar Canyon.vst3.old-1")) << line;
        }
    }
}
