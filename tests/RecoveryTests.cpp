/*
 * Sets up on disk what an installation or removal stopped partway leaves behind, then checks what
 * recovery and the readers of journals and records make of it. finishInterruptedRuns takes no
 * arguments, so each test creates its throwaway home first and leaves there whatever recovery is
 * to find. InterruptedRun ties the pieces together: its constructor fills a journal in memory,
 * place puts the entries on disk, nameIdentities looks them up, and only then is the journal
 * written. Entries are told apart by the text in them, so placing, identifying and checking must
 * use the same words.
 */
#include "engine/files/ItemOperations.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/Journal.h"
#include "engine/transaction/Recovery.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nativeInstaller;
using testSupport::ThrowawayHome;

namespace
{
    // A run's journal for one folder item in the home, with what the item, its staged copy and its
    // backup hold written as their Info.plist ("" for nothing there). With fresh names, the staged and
    // backup names carry identifiers of their own, as when the run's were taken.
    struct InterruptedRun
    {
        // Builds the journal in memory only; both identities of the item stay unset until
        // nameIdentities fills them.
        InterruptedRun (const ThrowawayHome& home, JournalKind kind, JournalStep step, bool hadPrevious, bool freshNames = false)
            : destination (home.home().getChildFile ("Plug-Ins/Solar Canyon.vst3"))
        {
            journal.kind = kind;
            journal.run = newRunIdentifier();
            journal.step = step;
            // Called once for the staged name and once for the backup name, so fresh names get two
            // identifiers, neither of them journal.run. Otherwise both calls return journal.run,
            // which therefore has to be set before.
            const auto identifier = [&] { return freshNames ? newRunIdentifier() : journal.run; };
            journal.items.add ({ destination, siblingOfRun (destination, payloadLayout::stagedMarker, identifier()),
                                 siblingOfRun (destination, payloadLayout::backupMarker, identifier()), hadPrevious });
        }

        // Refers into the journal's own array, so the reference holds only while no item is added.
        const JournalItem& item() const { return journal.items.getReference (0); }

        // The identities the run wrote for what it made and moved: the new copy's and the previous item's,
        // wherever each is now; a removal gives up the previous item under the staged name.
        void nameIdentities()
        {
            // Finds the entries by what they hold, so it must run after the place calls and before
            // writeJournal, or the journal would go to disk without identities.
            auto& named = journal.items.getReference (0);
            const auto identityOfOne = [&] (const char* contents)
            {
                // The first name holding the text wins; no row of the table below puts the same
                // text under two names, so the order does not matter.
                for (auto& entry : { destination, named.staged, named.backup })
                    if (isPresent (entry) && contentsOf (entry) == contents)
                        return identityOf (entry);

                // Nothing holds the text, as with "old" on a first installation. The type is
                // spelled out because both returns of the lambda must deduce the same one.
                return std::optional<EntryIdentity>();
            };

            // With "new" in place and "old" aside, backupIdentity comes from the entry under the
            // backup name and stagedIdentity from the one at the destination: an identity follows
            // the entry, not the name it was staged under.
            named.backupIdentity = identityOfOne ("old");
            named.stagedIdentity = journal.kind == JournalKind::removal ? named.backupIdentity : identityOfOne ("new");
        }

        static void place (const juce::File& item, const char* contents)
        {
            // For empty contents not even the folder is made, so the item counts as not present.
            if (*contents != 0)
                testSupport::writeFile (item.getChildFile ("Contents/Info.plist"), contents);
        }

        static juce::String contentsOf (const juce::File& item)
        {
            // A file that is not there loads as an empty string, which equals an expected "".
            return item.getChildFile ("Contents/Info.plist").loadFileAsString();
        }

        juce::File destination;
        Journal journal;
    };
}

// What an interrupted run left is undone or finished by its journal alone, whatever the items look like,
// under the run's own names or under fresh ones that it drew when those were taken.
TEST (Recovery, finishesOrUndoesExactlyWhatTheJournalSays)
{
    // inPlace, staged and aside are what the destination, the staged name and the backup name hold
    // when recovery starts; expected is what the destination must hold afterwards. recordNamesRun
    // says whether the installation record already carries this run's identifier.
    struct Case { const char* what; JournalKind kind; JournalStep step; bool hadPrevious; bool recordNamesRun;
                  const char* inPlace; const char* staged; const char* aside; const char* expected; };

    // Before the commit the previous item comes back, or nothing if there was none; after it the
    // run's result stands. A record naming the run counts as the commit: "moved aside and in" and
    // "record written, not marked" leave the same entries at the same step, yet the first ends
    // with "old" and the second with "new".
    const Case cases[] {
        { "staging, first installation",  JournalKind::installation, JournalStep::started,   false, false, "",    "new", "",    "" },
        { "staging, over a previous one", JournalKind::installation, JournalStep::started,   true,  false, "old", "new", "",    "old" },
        { "moved aside, nothing in",      JournalKind::installation, JournalStep::swapping,  true,  false, "",    "new", "old", "old" },
        { "moved aside and in",           JournalKind::installation, JournalStep::swapping,  true,  false, "new", "",    "old", "old" },
        { "first one moved in",           JournalKind::installation, JournalStep::swapping,  false, false, "new", "",    "",    "" },
        { "not moved aside yet",          JournalKind::installation, JournalStep::swapping,  true,  false, "old", "new", "",    "old" },
        { "record written, not marked",   JournalKind::installation, JournalStep::swapping,  true,  true,  "new", "",    "old", "new" },
        { "committed",                    JournalKind::installation, JournalStep::committed, true,  true,  "new", "",    "old", "new" },
        { "removal before its commit",    JournalKind::removal,      JournalStep::swapping,  true,  false, "",    "",    "old", "old" },
        { "removal after its commit",     JournalKind::removal,      JournalStep::committed, true,  false, "",    "",    "old", "" },
    };

    for (auto freshNames : { false, true })
    {
        for (auto& c : cases)
        {
            // A new home for each row, so that no record, journal or entry of one row can sway the
            // next.
            ThrowawayHome home;
            InterruptedRun run { home, c.kind, c.step, c.hadPrevious, freshNames };
            // The backup name built from the run's own identifier. With fresh names it differs
            // from item().backup and stands for somebody else's folder, so recovery has to take
            // the names written in the journal instead of working them out from the run.
            const auto taken = siblingOfRun (run.destination, payloadLayout::backupMarker, run.journal.run);

            if (freshNames)
                testSupport::writeFile (taken.getChildFile ("Contents/Info.plist"), "a neighbour's");

            InterruptedRun::place (run.destination, c.inPlace);
            InterruptedRun::place (run.item().staged, c.staged);
            InterruptedRun::place (run.item().backup, c.aside);
            run.nameIdentities();
            ASSERT_TRUE (writeJournal (run.journal)) << c.what;

            if (c.recordNamesRun)
            {
                // Only the run identifier ties this record to the journal; its last two lists are
                // left empty.
                ASSERT_TRUE (writeRecord ({ "SOLAR CANYON", "1", "1", "", "", run.journal.run, home.vst3Folder(), {}, {} }));
            }

            EXPECT_TRUE (finishInterruptedRuns().succeeded()) << c.what;
            EXPECT_EQ (InterruptedRun::contentsOf (run.destination), juce::String (c.expected)) << c.what;
            // A folder left without its Info.plist would read as empty too, so presence is checked
            // apart from the contents.
            EXPECT_EQ (isPresent (run.destination), *c.expected != 0) << c.what;
            EXPECT_FALSE (isPresent (run.item().staged)) << c.what;
            EXPECT_FALSE (isPresent (run.item().backup)) << c.what;

            // A finished run's journal must be gone, not merely counted as unusable, or the next
            // recovery would come upon it again.
            const auto journals = readJournals();
            EXPECT_TRUE (journals.usable.isEmpty()) << c.what;
            EXPECT_TRUE (journals.unusable.isEmpty()) << c.what;

            if (freshNames)
            {
                EXPECT_EQ (InterruptedRun::contentsOf (taken), "a neighbour's") << c.what;
            }
        }
    }
}

// Entries that only look like the installer's, and that no journal names, are never touched; a journal
// that is not the user's private file, or that names anything but the destination's siblings marked with
// an identifier, is ignored.
TEST (Recovery, touchesNothingThatNoJournalOfTheUsersNames)
{
    ThrowawayHome home;
    const auto folder = home.home().getChildFile ("Plug-Ins");
    const auto identifier = newRunIdentifier();
    // Each name is well formed, with an identifier of its own, so only the lack of a journal
    // naming it keeps it out of recovery's reach.
    const auto lookAlikes = { folder.getChildFile ("Solar Canyon.vst3.new-" + newRunIdentifier()),
                              folder.getChildFile ("Solar Canyon.vst3.old-" + newRunIdentifier()),
                              home.temporary().getChildFile (juce::String (payloadLayout::workFolderPrefix) + newRunIdentifier()) };
    // Each path takes its turn as the staged name in a journal below. All but the last are built
    // from the one identifier and stray from the expected form in their own way; the last is the
    // destination itself.
    const juce::File notOfTheForm[] {
        home.home().getChildFile ("Solar Canyon.vst3.new-" + identifier),                 // not beside the destination
        folder.getChildFile ("Solar Canyon.component.new-" + identifier),                 // another destination's
        folder.getChildFile ("Solar Canyon.vst3.new-" + identifier.toUpperCase()),        // not lower case
        folder.getChildFile ("Solar Canyon.vst3.new-" + identifier.dropLastCharacters (1)),
        folder.getChildFile ("Solar Canyon.vst3.new-" + identifier + "0"),
        folder.getChildFile ("Solar Canyon.vst3.old-" + identifier),                      // the other marker
        folder.getChildFile ("Solar Canyon.vst3.new-" + identifier.replaceCharacter (identifier[0], 'g')),
        folder.getChildFile ("Solar Canyon.vst3"),
    };

    for (auto& entry : lookAlikes)
        testSupport::writeFile (entry.getChildFile ("My work.txt"), "mine");

    for (auto& entry : notOfTheForm)
        if (! entry.exists())
            testSupport::writeFile (entry.getChildFile ("My work.txt"), "mine");

    // This journal names proper siblings, so the mode 0644 set below is the one thing against it.
    InterruptedRun readable { home, JournalKind::installation, JournalStep::started, false };
    ASSERT_TRUE (writeJournal (readable.journal));
    const auto journalFile = journalsFolder().getChildFile (readable.journal.run + ".json");
    ::chmod (journalFile.getFullPathName().toRawUTF8(), 0644);

    for (auto& staged : notOfTheForm)
    {
        // A new run for each path gives each journal a file of its own; with a shared identifier
        // they would overwrite one another and the final count would fall short.
        InterruptedRun tampered { home, JournalKind::installation, JournalStep::started, false };
        // In the table above a run at this step loses its staged copy, so a journal that got
        // through could cost the user this folder.
        tampered.journal.items.getReference (0).staged = staged;
        const auto tamperedFile = journalsFolder().getChildFile (tampered.journal.run + ".json");
        // The text is written directly instead of through writeJournal, and the mode then set to
        // 0600, so that the staged name is all there is to refuse.
        ASSERT_TRUE (tamperedFile.replaceWithText (toText (tampered.journal)));
        ::chmod (tamperedFile.getFullPathName().toRawUTF8(), 0600);
    }

    // Ignored journals are no failure: recovery reports success with nine of them in the folder.
    EXPECT_TRUE (finishInterruptedRuns().succeeded());

    for (auto& entry : lookAlikes)
        EXPECT_EQ (entry.getChildFile ("My work.txt").loadFileAsString(), "mine") << entry.getFullPathName();

    for (auto& entry : notOfTheForm)
        EXPECT_EQ (entry.getChildFile ("My work.txt").loadFileAsString(), "mine") << entry.getFullPathName();

    // One journal with the open mode and eight with a wrong staged name make nine. They are still
    // listed after recovery, as unusable, and not deleted.
    EXPECT_EQ (readJournals().unusable.size(), 1 + (int) std::size (notOfTheForm));
}

// A record round-trips whole; one that is damaged or not private counts as absent and says why.
TEST (InstallationRecord, isWholeOrAbsent)
{
    ThrowawayHome home;
    // Having no record is an ordinary state: absent, with no problem given, unlike the two
    // refusals further down.
    EXPECT_FALSE (readRecord().record.has_value());
    EXPECT_TRUE (readRecord().problem.isEmpty());

    const InstallationRecord written { "SOLAR CANYON", "1.0.15", "1.0.8", "2026-12-21T18:00:00Z", "me", newRunIdentifier(),
                                       home.vst3Folder(), { home.vst3Folder().getChildFile ("Solar Canyon.vst3") },
                                       { { home.vst3Folder().getChildFile ("a"), 12, juce::String::repeatedString ("ab", 32), 0755 } } };
    ASSERT_TRUE (writeRecord (written));

    const auto read = readRecord();
    ASSERT_TRUE (read.record.has_value());
    EXPECT_EQ (toText (*read.record), toText (written));
    EXPECT_EQ (read.record->files.getReference (0).mode, 0755);

    // Cuts off the last ten characters, then sets 0600, so that the mode gives no reason to refuse
    // and the problem has to be the damage.
    recordFile().replaceWithText (toText (written).dropLastCharacters (10));
    ::chmod (recordFile().getFullPathName().toRawUTF8(), 0600);
    EXPECT_FALSE (readRecord().record.has_value());
    EXPECT_TRUE (readRecord().problem.contains ("damaged"));

    // The whole record is written again first, so that this time only the mode is wrong.
    ASSERT_TRUE (writeRecord (written));
    ::chmod (recordFile().getFullPathName().toRawUTF8(), 0644);
    EXPECT_FALSE (readRecord().record.has_value());
    EXPECT_TRUE (readRecord().problem.contains ("not a private file"));
}

// A journal names the four items' places of the run's scope, each once, and the identities of the entries
// it made or moved as numbers; any other journal is not the installer's.
TEST (Journal, namesOnlyTheItemsPlacesAndTheirIdentities)
{
    ThrowawayHome home;
    InterruptedRun run { home, JournalKind::installation, JournalStep::swapping, true };
    auto& item = run.journal.items.getReference (0);
    // 1234567890123 needs more than 32 bits, so an inode narrowed on its way through the text
    // would not compare equal.
    item.stagedIdentity = EntryIdentity { 2049, 1234567890123 };
    item.backupIdentity = EntryIdentity { 2049, 42 };

    const auto parsed = journalFromText (toText (run.journal));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_TRUE (*parsed->items.getReference (0).stagedIdentity == *item.stagedIdentity);
    EXPECT_TRUE (*parsed->items.getReference (0).backupIdentity == *item.backupIdentity);

    const auto documents = home.home().getChildFile ("Documents");
    const auto components = home.home().getChildFile ("Library/Audio/Plug-Ins/Components");

    // The staged and backup names are built properly for each of these, so the destination alone
    // gets the journal refused: the whole Documents folder, two names that are no item's, and an
    // item's name outside its folder.
    for (auto& destination : { documents, components.getChildFile ("Solar Canyon.vst3.old"),
                               components.getChildFile ("Other.component"), home.home().getChildFile ("Solar Canyon.component") })
    {
        auto other = run.journal;
        other.items.getReference (0) = { destination, siblingOfRun (destination, payloadLayout::stagedMarker, run.journal.run),
                                          siblingOfRun (destination, payloadLayout::backupMarker, run.journal.run), false };
        EXPECT_FALSE (journalFromText (toText (other)).has_value()) << destination.getFullPathName();
    }

    auto twice = run.journal;
    twice.items.add (twice.items.getFirst());
    EXPECT_FALSE (journalFromText (toText (twice)).has_value());

    // An installation that moves the bundle names it in a second folder too, but never a third time, and
    // never another item twice.
    const auto named = [&] (Journal journal, const juce::File& destination)
    {
        // Works on its own copy of the journal, so run.journal keeps its single item and calls can
        // be nested to add several.
        journal.items.add ({ destination, siblingOfRun (destination, payloadLayout::stagedMarker, journal.run),
                             siblingOfRun (destination, payloadLayout::backupMarker, journal.run), true });
        return journal;
    };
    const auto otherBundle = home.home().getChildFile ("Other VST3/Solar Canyon.vst3");
    const auto moved = named (run.journal, otherBundle);
    EXPECT_TRUE (journalFromText (toText (moved)).has_value());
    EXPECT_FALSE (journalFromText (toText (named (moved, home.home().getChildFile ("Third VST3/Solar Canyon.vst3")))).has_value());
    // Unlike the bundle, this item may be named only once: accepted beside the bundle, refused
    // when added again.
    const auto audioUnit = payloadLayout::destinationOf (payloadLayout::items[1], {}, home.home());
    EXPECT_TRUE (journalFromText (toText (named (run.journal, audioUnit))).has_value());
    EXPECT_FALSE (journalFromText (toText (named (named (run.journal, audioUnit), audioUnit))).has_value());

    const auto text = toText (run.journal);
    // Quoting the number is the only change to a text that parses. If the pattern were not found,
    // replace would return the text as it was, and the check would fail instead of passing for
    // nothing.
    EXPECT_FALSE (journalFromText (text.replace ("\"inode\": 42", "\"inode\": \"42\"")).has_value());
}
