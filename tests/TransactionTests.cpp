/*
 * Installs the embedded payload into a throwaway home and checks on disk what a first, a repeated
 * and a failed installation leave behind. Most cases go through installInto(), which runs the
 * backend with a command line, and then compare the home with the payload's digests or with a
 * listing taken earlier. Two cases fill TransactionInputs themselves and call runTransaction(),
 * which lets them interfere between unpacking and the swap; there the order is unpack, prepare,
 * plan the journal, run. The ThrowawayHome has to come first in each test, since the environment
 * it sets decides where files go.
 */
#include "engine/front/Commands.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"
#include "engine/files/ItemOperations.h"
#include "engine/front/EmbeddedPayload.h"
#include "engine/payload/Extraction.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/common/ResultCodes.h"
#include "engine/transaction/Transaction.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace nativeInstaller;

namespace
{
    using testSupport::ThrowawayHome;

    ManifestFiles embeddedManifest()
    {
        // createTempFile() only picks an unused name, so the folder has to be made before the
        // archive is unpacked into it. The manifest is all that is kept: the folder is deleted
        // before returning, or expectNoLeftovers() would find it in the temporary folder. A failed
        // unpacking gives an empty manifest, which expectInstalled() reports.
        auto folder = juce::File::createTempFile ("manifest");
        folder.createDirectory();
        auto files = unpackArchive (embeddedArchive(), folder);
        folder.deleteRecursively();
        return files ? *files : ManifestFiles();
    }

    juce::File installedFile (const ThrowawayHome& home, const juce::String& path)
    {
        // The VST3 folder is the default one of the throwaway home, so expectInstalled() only fits
        // installations made into that folder.
        return payloadLayout::installedFile (path, home.vst3Folder(), home.home());
    }

    void expectInstalled (const ThrowawayHome& home)
    {
        auto files = embeddedManifest();
        // Without this an empty manifest would pass, as the loop would compare nothing. The
        // assertion leaves this helper only; the test that called it goes on.
        ASSERT_FALSE (files.isEmpty());

        for (auto& file : files)
            EXPECT_EQ (fileDigest (installedFile (home, file.path)), file.sha256) << file.path;
    }

    bool executableByAll (const juce::File& file)
    {
        struct stat info {};
        // The whole mask has to remain: 0755 & 0111 is 0111 and passes, while 0744 & 0111 is 0100
        // and does not. A file that cannot be examined counts as not executable.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0111) == 0111;
    }

    // Nothing transient is left: no staged or backed-up sibling and no extraction folder.
    void expectNoLeftovers (const ThrowawayHome& home)
    {
        // The text is looked for anywhere in the path, so files inside a leftover folder are
        // reported too. A test that plants such names itself cannot use this helper.
        for (auto& path : testSupport::listTree (home.home()))
            EXPECT_FALSE (path.contains (".new-") || path.contains (".old-")) << path;

        EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
    }

    int installInto (const juce::File& vst3Folder)
    {
        // Only the VST3 folder is passed; the places of the other items follow from the home that
        // the living ThrowawayHome has set.
        return backend ("/S /ACCEPTLICENSE /VST3DIR=\"" + vst3Folder.getFullPathName() + "\"");
    }
}

TEST (Transaction, firstInstallationCreatesEveryItem)
{
    ThrowawayHome home;

    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);

    expectInstalled (home);
    expectNoLeftovers (home);
    // The digests cover contents only, so the execute permission of both programs needs a check of
    // its own.
    EXPECT_TRUE (executableByAll (home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon")));
    EXPECT_TRUE (executableByAll (home.componentsFolder().getChildFile ("Solar Canyon.component/Contents/MacOS/Solar Canyon")));
}

// A reinstallation keeps the user's files inside the items, where they were, and beside them; a placed
// file the user changed gets the new one's bytes.
TEST (Transaction, reinstallationKeepsTheUsersEntriesAndItsNeighboursAndReplacesTheRest)
{
    ThrowawayHome home;
    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);

    // This file and the notes lie inside items that the installation replaces, so they survive
    // only if they are carried over into the new ones. The other two lie outside every item and
    // must simply not be touched.
    auto addedToBundle = home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/Resources/Old.txt");
    auto userFileInInstructions = home.documentsFolder().getChildFile ("Instructions/EN/My notes.txt");
    auto besideInstructions = home.documentsFolder().getChildFile ("Presets.txt");
    auto besideBundle = home.vst3Folder().getChildFile ("Other Plug-in.vst3/Contents/Info.plist");
    auto oldNotices = home.documentsFolder().getChildFile ("THIRD_PARTY_NOTICES.txt");

    for (auto& file : { addedToBundle, userFileInInstructions, besideInstructions, besideBundle })
        testSupport::writeFile (file, "the user's");

    testSupport::writeFile (oldNotices, "old notices");
    // The program's bytes stay right while its mode is wrong, so the last check passes only if the
    // reinstallation sets the mode anew.
    home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon").setExecutePermission (false);

    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);

    for (auto& file : { addedToBundle, userFileInInstructions, besideInstructions, besideBundle })
        EXPECT_EQ (file.loadFileAsString(), "the user's") << file.getFullPathName();

    expectInstalled (home);
    expectNoLeftovers (home);
    EXPECT_TRUE (executableByAll (home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon")));
}

// Items get the installer's modes whatever the umask, and so do the folders it makes for them.
TEST (Transaction, installedModesDoNotDependOnTheUmask)
{
    // The two masks are the extremes: 0000 removes nothing and 0077 removes all rights of group
    // and others. A file created with 0666 would end as 0666 under the first and 0600 under the
    // second, yet 0644 is expected under both.
    for (auto mask : { 0000, 0077 })
    {
        ThrowawayHome home;
        const auto previousMask = ::umask ((mode_t) mask);
        const auto installed = installInto (home.vst3Folder());
        ::umask (previousMask);
        // The umask belongs to the whole process and a failed assertion leaves the test at once,
        // so the result is checked only after the previous mask is back. Otherwise later tests
        // would run under the changed one.
        ASSERT_EQ (installed, resultSuccess);

        for (auto& path : testSupport::listTree (home.home()))
        {
            struct stat info {};
            ASSERT_EQ (::lstat (home.home().getChildFile (path).getFullPathName().toRawUTF8(), &info), 0);
            // The installer's own record is private to the user, and so are the folders of the state folder it makes.
            const auto isPrivate = path.contains ("KORVEL SOLAR CANYON Installer") || path.startsWith (".local");
            const auto expected = S_ISDIR (info.st_mode) ? (isPrivate ? 0700 : 0755)
                                : isPrivate ? 0600
                                : path.endsWith ("/MacOS/Solar Canyon") ? 0755 : 0644;
            // 07777 also takes in the set-user-ID, set-group-ID and sticky bits, so an entry with
            // one of them set fails as well.
            EXPECT_EQ ((int) (info.st_mode & 07777), expected) << path << " with umask " << mask;
        }
    }
}

// An entry under one of the installer's names that no journal names is not the installer's, whoever
// owns it: it stays where it is, and the installation goes on beside it.
TEST (Transaction, anEntryThatOnlyLooksLikeALeftoverStays)
{
    for (auto foreign : { false, true })
    {
        // The pass with the user's own entries has already run by now, so without root only the
        // second pass is left out, though the test as a whole is reported as skipped.
        if (foreign && ::geteuid() != 0)
            GTEST_SKIP() << "making another user's entry needs root";

        ThrowawayHome home;
        const auto backup = home.vst3Folder().getChildFile ("Solar Canyon.vst3.old-" + newRunIdentifier());
        const auto staged = home.documentsFolder().getChildFile ("Instructions.new-" + newRunIdentifier());
        testSupport::writeFile (backup.getChildFile ("Contents/Info.plist"), "a bundle of the user's");
        testSupport::writeFile (staged.getChildFile ("EN/Lesson 1.txt"), "the user's lesson");

        if (foreign)
        {
            // Only the backup folder itself changes hands; the file inside it and the staged entry
            // keep their owner.
            ASSERT_EQ (::lchown (backup.getFullPathName().toRawUTF8(), 12345, 12345), 0);
        }

        EXPECT_EQ (installInto (home.vst3Folder()), resultSuccess) << foreign;
        // The first run finds no installed items, while the second replaces those of the first.
        // The look-alike entries have to outlast both.
        EXPECT_EQ (installInto (home.vst3Folder()), resultSuccess) << foreign;

        expectInstalled (home);
        EXPECT_EQ (backup.getChildFile ("Contents/Info.plist").loadFileAsString(), "a bundle of the user's") << foreign;
        EXPECT_EQ (staged.getChildFile ("EN/Lesson 1.txt").loadFileAsString(), "the user's lesson") << foreign;
    }
}

// A staged or backup name of the run's that something else holds already is left to it: the item gets a
// fresh name, which the journal names before it is used, and the installation goes on.
TEST (Transaction, aTakenNameOfTheRunsGetsAFreshOne)
{
    ThrowawayHome home;
    // With items already installed the transaction has something to move aside, so the backup
    // names come into use as well as the staged ones.
    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);

    const auto workFolder = home.temporary().getChildFile ("work");
    workFolder.createDirectory();
    const auto files = unpackArchive (embeddedArchive(), workFolder);
    ASSERT_TRUE (files);

    // The inputs receive only what get() returns, so this object has to stay alive until
    // runTransaction() is done.
    const FileDescriptor held { ::open (workFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY) };
    const auto record = readRecord();
    TransactionInputs inputs { home.vst3Folder(), home.home(), { held.get(), workFolder }, *files, record,
                               installationJournal (workFolder, home.vst3Folder(), home.home(), record) };
    // A copy, taken before the run: the transaction writes the names it draws afresh into
    // inputs.journal, and the last loop compares them with these.
    const auto planned = inputs.journal;
    juce::Array<juce::File> taken;

    for (auto& item : planned.items)
        taken.addArray ({ item.staged, item.backup });

    // Writing a file below each name turns the name into a folder that is not empty, with contents
    // that show later whether it was touched.
    for (auto& entry : taken)
        testSupport::writeFile (entry.getChildFile ("Held.txt"), "a neighbour's");

    ASSERT_TRUE (runTransaction (inputs).succeeded());
    expectInstalled (home);

    for (auto& entry : taken)
        EXPECT_EQ (entry.getChildFile ("Held.txt").loadFileAsString(), "a neighbour's") << entry.getFullPathName();

    for (int i = 0; i < planned.items.size(); ++i)
    {
        const auto& drawn = inputs.journal.items.getReference (i);
        EXPECT_NE (drawn.staged, planned.items.getReference (i).staged);
        EXPECT_NE (drawn.backup, planned.items.getReference (i).backup);
        // The fresh names must be gone once the run has succeeded. They are checked one by one
        // because expectNoLeftovers() would also report the neighbours' entries, which have to
        // stay.
        EXPECT_FALSE (isPresent (drawn.staged) || isPresent (drawn.backup)) << drawn.destination.getFullPathName();
    }
}

// A first installation that fails leaves no folder it made for the destinations.
TEST (Transaction, aFailedFirstInstallationLeavesTheHomeAsItWas)
{
    ThrowawayHome home;
    // Library exists beforehand and must remain, while the folders made below it for the
    // destinations must go.
    testSupport::writeFile (home.home().getChildFile ("Library/Preferences/other.plist"), "the user's");
    const auto before = testSupport::listTree (home.home());

    {
        const testSupport::FailingCall failing { "renameat2", "Solar Canyon.component.new-" };
        EXPECT_EQ (installInto (home.vst3Folder()), resultFailed);
    }

    // The listing is used because it includes folders; readTree() holds files only and would miss
    // an empty folder left behind.
    EXPECT_EQ (testSupport::listTree (home.home()), before);
}

TEST (Transaction, destinationThroughARegularFileFailsBeforeAnythingMoves)
{
    ThrowawayHome home;
    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);
    auto before = testSupport::readTree (home.home());

    // A regular file stands where the path needs a folder, so the VST3 folder below it cannot be
    // created.
    auto blocker = home.home().getChildFile ("not-a-folder");
    testSupport::writeFile (blocker, "a file");

    EXPECT_EQ (installInto (blocker.getChildFile ("VST3")), resultFailed);

    // The tree was read before the blocker was written, so the blocker has to go before the two
    // are compared.
    blocker.deleteFile();
    EXPECT_EQ (testSupport::readTree (home.home()), before);
    expectNoLeftovers (home);
}

// Staging copies from the temporary folder to the destinations, which often lie on another file system;
// the kernel then refuses its direct copy and the data goes through a buffer.
TEST (Transaction, installsOntoAnotherFileSystem)
{
    ThrowawayHome home;
    auto mountPoint = home.vst3Folder();
    // A file system can only be mounted on a folder that exists, so this one is made ahead of the
    // installer.
    mountPoint.createDirectory();

    auto mount = "mount -t tmpfs -o size=64m tmpfs \"" + mountPoint.getFullPathName() + "\" 2>/dev/null";

    if (std::system (mount.toRawUTF8()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";

    // Both results are kept and checked after the unmounting. An assertion here could leave the
    // test with the tmpfs still mounted, and a folder in use as a mount point cannot be deleted
    // with the throwaway home.
    auto installed = installInto (home.vst3Folder());
    auto reinstalled = installInto (home.vst3Folder());
    expectInstalled (home);
    expectNoLeftovers (home);

    std::system (("umount \"" + mountPoint.getFullPathName() + "\"").toRawUTF8());
    EXPECT_EQ (installed, resultSuccess);
    EXPECT_EQ (reinstalled, resultSuccess);
}


// Each way the transaction can fail is told apart, and each puts every previous item back.
TEST (Transaction, eachFailureIsNamedAndPutsEveryPreviousItemBack)
{
    using Prepare = std::function<void (TransactionInputs&)>;

    struct Case
    {
        // Runs after the unpacking and before the journal is planned, so it may change the
        // unpacked payload as well as the folders in the inputs. It is empty where the failure
        // comes from a call alone.
        Prepare prepare;
        // Null where the prepared inputs are enough to make the transaction fail.
        const char* failingCall;
        const char* pathPart;
        TransactionStep expected;
        int expectedError;   // what the system said at the call that failed, 0 where none did
    };

    const auto inWorkFolder = [] (const char* path, std::function<void (const juce::File&)> change) -> Prepare
    {
        // Captured by value, because the returned function is called long after inWorkFolder() has
        // returned and its parameters are gone.
        return [=] (auto& inputs) { change (inputs.workFolder.path.getChildFile (path)); };
    };

    // FailingCall hits the first call that matches, so the rows depend on the order of the steps.
    // "Components/Solar Canyon.component" also occurs in the staged item's path, and its row works
    // because moving the previous item aside comes before moving the new one in. The "$" in
    // "Plug-Ins/Components$" limits the match to the folder itself, whose flush belongs to the
    // swap; without it, files flushed below that folder would match too.
    const Case cases[] {
        { inWorkFolder ("Documents/Instructions", [] (auto& item) { item.deleteRecursively(); }),
                                                                      nullptr, "",                   TransactionStep::payloadItemMissing, ENOENT },
        { [] (auto& inputs) { inputs.homeFolder = inputs.vst3Folder.getChildFile ("Solar Canyon.vst3"); },
                                                                      nullptr, "",                   TransactionStep::destinationIsHomeFolder, 0 },
        { [] (auto& inputs)
          {
              testSupport::writeFile (inputs.homeFolder.getChildFile ("blocker"), "a file");
              inputs.vst3Folder = inputs.homeFolder.getChildFile ("blocker/VST3");
          },                                                          nullptr, "",                   TransactionStep::parentFolderNotCreated, ENOTDIR },
        { inWorkFolder ("VST3/Solar Canyon.vst3/Contents/Dangling",
                        [] (auto& link) { juce::File ("/nowhere").createSymbolicLink (link, true); }),
                                                                      nullptr, "",                   TransactionStep::copyFailed, EINVAL },
        { {},                                                         "fsync", ".new-",              TransactionStep::stagedCopyNotFlushed, EIO },
        { {},                                                         "renameat2", "Components/Solar Canyon.component",
                                                                                                     TransactionStep::previousItemNotMovedAside, EIO },
        { {},                                                         "renameat2", "Solar Canyon.component.new-",
                                                                                                     TransactionStep::newItemNotMovedIn, EIO },
        { inWorkFolder ("Documents/THIRD_PARTY_NOTICES.txt", [] (auto& file) { file.appendText ("changed"); }),
                                                                      nullptr, "",                   TransactionStep::digestMismatch, 0 },
        { {},                                                         "fchmod", "MacOS/Solar Canyon", TransactionStep::copyFailed, EIO },
        { {},                                                         "fsync", "Plug-Ins/Components$",
                                                                                                     TransactionStep::swapNotFlushed, EIO },
    };

    for (auto& c : cases)
    {
        ThrowawayHome home;
        ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);
        // The payload has no such file, so a bundle put together from the payload alone, instead
        // of the previous one put back, would differ from the tree read before.
        testSupport::writeFile (home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/Old.txt"), "the previous version's");

        const auto workFolder = home.temporary().getChildFile ("work");
        workFolder.createDirectory();
        const auto files = unpackArchive (embeddedArchive(), workFolder);
        ASSERT_TRUE (files);

        const FileDescriptor held { ::open (workFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY) };
        TransactionInputs inputs { home.vst3Folder(), home.home(), { held.get(), workFolder }, *files, readRecord(), {} };

        if (c.prepare)
            c.prepare (inputs);

        // Planned only now, since prepare may have changed the two folders that the journal's
        // paths are built from.
        inputs.journal = installationJournal (workFolder, inputs.vst3Folder, inputs.homeFolder, inputs.record);

        // Read after prepare, which may write the blocker into the home; an earlier reading would
        // differ however well the items were put back. The work folder lies in the temporary
        // folder, outside this tree.
        const auto before = testSupport::readTree (home.home());
        std::optional<TransactionStep> failure;
        // No case expects -1, so a transaction that succeeds by mistake cannot pass for one that
        // failed with error 0.
        auto error = -1;

        {
            // The block ends its life before the tree is read, and its destructor then fails the
            // test if the named call never came. A case without a failing call leaves it empty, as
            // there would be nothing to match.
            std::optional<testSupport::FailingCall> failing;

            if (c.failingCall != nullptr)
                failing.emplace (c.failingCall, c.pathPart);

            if (const auto transaction = runTransaction (inputs); ! transaction)
            {
                failure = transaction.failure().step;
                error = transaction.failure().error.number;
            }
        }

        const auto name = juce::String ((int) c.expected);
        // An empty failure, from a transaction that succeeded, equals no step and fails here.
        EXPECT_EQ (failure, c.expected) << "case " << name;
        EXPECT_EQ (error, c.expectedError) << "case " << name;
        EXPECT_EQ (testSupport::readTree (home.home()), before) << "case " << name;
    }
}
