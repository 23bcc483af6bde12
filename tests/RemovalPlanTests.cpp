/*
 * Checks that a removal spares the user's entries, both in the plan that says what goes and in the
 * deletions that recovery carries out from a committed journal. The plan is asked for after
 * installing the embedded archive. The recovery tests install nothing: they write a few files,
 * list them with the size, digest and, in one test, identity they had when judged, change some,
 * and let finishInterruptedRuns work from the journal. The last test only passes journals through
 * their text form.
 */
#include "engine/files/FileDigest.h"
#include "engine/files/ItemOperations.h"
#include "engine/operations/Installation.h"
#include "engine/operations/RemovalPlan.h"
#include "engine/front/EmbeddedPayload.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/request/CommandLine.h"
#include "engine/transaction/Journal.h"
#include "engine/transaction/Recovery.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;
using testSupport::ThrowawayHome;

namespace
{
    // Sorting lets two lists be compared whatever order their files came in.
    juce::StringArray pathsOf (const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;

        for (auto& file : files)
            paths.add (file.getFullPathName());

        paths.sort (false);
        return paths;
    }
}

// The plan names what the removal would take and keep, and changes nothing: an item holding only what
// was placed goes whole, one that keeps the user's entries loses only its placed files.
TEST (RemovalPlan, namesWhatGoesAndWhatStays)
{
    ThrowawayHome home;
    const auto archive = embeddedArchive();
    ASSERT_TRUE (installArchive (archive.data, archive.size, home.vst3Folder(), false, installationLockPatience));

    const auto bundle = home.vst3Folder().getChildFile ("Solar Canyon.vst3");
    const auto presets = bundle.getChildFile ("Contents/Resources/Presets");
    const auto notes = home.documentsFolder().getChildFile ("Instructions/EN/My notes.txt");
    const auto notices = home.documentsFolder().getChildFile ("THIRD_PARTY_NOTICES.txt");
    testSupport::writeFile (presets.getChildFile ("Warm Pad.vstpreset"), "warm pad");
    testSupport::writeFile (notes, "mine");
    testSupport::writeFile (notices, "edited");
    const auto executable = bundle.getChildFile ("Contents/MacOS/Solar Canyon");

    const auto plan = planRemoval (archive, home.vst3Folder());

    // Presets is named as a folder, without the preset in it, whereas under Instructions/EN only
    // the added file is named.
    EXPECT_EQ (pathsOf (plan.kept), pathsOf ({ presets, notes, notices }));
    // Nothing was added to the component, so the bundle itself is listed. The VST3 bundle keeps
    // Presets, so its executable is listed and the bundle is not.
    EXPECT_TRUE (plan.removed.contains (home.componentsFolder().getChildFile ("Solar Canyon.component")));
    EXPECT_TRUE (plan.removed.contains (executable));
    EXPECT_FALSE (plan.removed.contains (bundle));
    EXPECT_FALSE (plan.removed.contains (notices));
    // Planning only reads: what it lists as removed is still on disk.
    EXPECT_TRUE (executable.existsAsFile());
    EXPECT_EQ (notes.loadFileAsString(), "mine");
}

// After a removal's commit, recovery deletes in place only what is still as the removal judged it.
TEST (Recovery, deletesInPlaceOnlyWhatIsStillAsJudged)
{
    ThrowawayHome home;
    const auto item = home.documentsFolder().getChildFile ("Instructions");
    const auto placed = item.getChildFile ("EN/Manual.pdf");
    const auto changed = item.getChildFile ("EN/Quick Start.pdf");
    const auto holdingTheChanged = item.getChildFile ("EN");
    const auto refilled = item.getChildFile ("FR");
    const auto mine = item.getChildFile ("PL/Lesson 1.txt");
    testSupport::writeFile (placed, "manual");
    testSupport::writeFile (changed, "quick start");
    testSupport::writeFile (refilled.getChildFile ("Notes.txt"), "notes");
    testSupport::writeFile (mine, "lesson");

    // Both digests are taken before the annotation, so the journal describes 11 bytes where the
    // file has since grown to 22.
    const auto digestOfPlaced = fileDigest (placed);
    const auto digestOfChanged = fileDigest (changed);
    testSupport::writeFile (changed, "quick start, annotated");

    juce::Array<InPlaceDeletion> deletions;
    deletions.add ({ placed, 6, digestOfPlaced });
    deletions.add ({ changed, 11, digestOfChanged });
    // Listed after the files it holds, since a folder can go only once it is empty; Quick
    // Start.pdf stays, so this folder does too.
    deletions.add ({ holdingTheChanged, 0, {} });
    deletions.add ({ refilled, 0, {} });

    // The committed step makes recovery finish the removal instead of putting the item back.
    Journal journal { JournalKind::removal, newRunIdentifier(), JournalStep::committed, {}, {}, {} };
    // Nothing exists under the staged and backup names: the item is still at its destination, and
    // the listed deletions are all that is left to do.
    journal.items.add ({ item, siblingOfRun (item, payloadLayout::stagedMarker, journal.run),
                         siblingOfRun (item, payloadLayout::backupMarker, journal.run), true, deletions });
    ASSERT_TRUE (writeJournal (journal));

    EXPECT_TRUE (finishInterruptedRuns().succeeded());
    EXPECT_FALSE (isPresent (placed));
    EXPECT_EQ (changed.loadFileAsString(), "quick start, annotated");
    EXPECT_TRUE (holdingTheChanged.isDirectory());
    EXPECT_TRUE (refilled.getChildFile ("Notes.txt").existsAsFile());
    EXPECT_EQ (mine.loadFileAsString(), "lesson");

    // Spared entries are not unfinished work: the journal is gone although three of the four
    // deletions were not made.
    EXPECT_TRUE (readJournals().usable.isEmpty());
}

// Deleting in place takes the very entries the removal judged: an identical copy put at a judged file's
// name, and another empty folder at a judged folder's, are not them, and stay.
TEST (Recovery, deletesInPlaceOnlyTheEntriesJudged)
{
    ThrowawayHome home;
    const auto item = home.documentsFolder().getChildFile ("Instructions");
    const auto judged = item.getChildFile ("EN/Manual.pdf");
    const auto copied = item.getChildFile ("EN/Quick Start.pdf");
    const auto remade = item.getChildFile ("FR");
    testSupport::writeFile (judged, "manual");
    testSupport::writeFile (copied, "quick start");
    ASSERT_TRUE (remade.createDirectory());

    juce::Array<InPlaceDeletion> deletions;
    // The identities are taken now, while the judged entries still have these names.
    deletions.add ({ judged, 6, fileDigest (judged), identityOf (judged) });
    deletions.add ({ copied, 11, fileDigest (copied), identityOf (copied) });
    deletions.add ({ remade, 0, {}, identityOf (remade) });

    // Moving the original aside instead of deleting it keeps its inode in use, so the copy written
    // next cannot be given the same one and pass for it.
    const auto original = item.getChildFile ("EN/Quick Start.original");
    ASSERT_TRUE (moveItem (copied, original));
    // The same 11 bytes give the same digest, so only the identity tells this file from the judged
    // one.
    testSupport::writeFile (copied, "quick start");
    // The move has to come first: createDirectory succeeds without making anything when the folder
    // is already there.
    ASSERT_TRUE (moveItem (remade, item.getChildFile ("FR original")) && remade.createDirectory());

    Journal journal { JournalKind::removal, newRunIdentifier(), JournalStep::committed, {}, {}, {} };
    journal.items.add ({ item, siblingOfRun (item, payloadLayout::stagedMarker, journal.run),
                         siblingOfRun (item, payloadLayout::backupMarker, journal.run), true, deletions });
    ASSERT_TRUE (writeJournal (journal));

    EXPECT_TRUE (finishInterruptedRuns().succeeded());
    // The untouched file does go, which shows that the list was acted on and the other two were
    // spared for their identities.
    EXPECT_FALSE (isPresent (judged));
    EXPECT_EQ (copied.loadFileAsString(), "quick start");
    EXPECT_TRUE (remade.isDirectory());

    EXPECT_TRUE (readJournals().usable.isEmpty());
}

// A journal that would delete in place anything outside its item is not the installer's.
TEST (Journal, refusesDeletionsInPlaceOutsideTheItem)
{
    ThrowawayHome home;
    const auto item = home.documentsFolder().getChildFile ("Instructions");
    Journal journal { JournalKind::removal, newRunIdentifier(), JournalStep::committed, {}, {}, {} };
    journal.items.add ({ item, siblingOfRun (item, payloadLayout::stagedMarker, journal.run),
                         siblingOfRun (item, payloadLayout::backupMarker, journal.run), true,
                         { { item.getChildFile ("EN"), 0, {} } } });

    // A deletion inside the item is accepted, so the refusals below do not come from the rest of
    // the journal.
    EXPECT_TRUE (journalFromText (toText (journal)).has_value());

    // A file elsewhere in the home, the item itself, and a path that climbs out: "../Notes.txt"
    // from Instructions is Notes.txt beside it.
    for (auto& outside : { home.home().getChildFile ("Thesis.pdf"), item, item.getChildFile ("../Notes.txt") })
    {
        // Replaces the whole list, so the outside path is the only deletion named; size and digest
        // are the same for all three.
        journal.items.getReference (0).deleteInPlace = { { outside, 4, juce::String::repeatedString ("ab", 32) } };
        EXPECT_FALSE (journalFromText (toText (journal)).has_value()) << outside.getFullPathName();
    }
}
