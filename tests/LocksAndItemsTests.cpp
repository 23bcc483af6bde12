#include "engine/locks/FolderLock.h"
#include "engine/locks/InstallationLock.h"
#include "engine/files/DiskFlush.h"
#include "engine/files/DurableFile.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"
#include "engine/files/FolderEntries.h"
#include "engine/files/ItemOperations.h"
#include "engine/locks/PrivateFolder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using testSupport::ThrowawayHome;

TEST (FolderLock, oneHolderAtATimeUntilItEnds)
{
    ThrowawayHome home;
    const auto folder = home.home();

    {
        const auto first = nativeInstaller::FolderLock::take (folder);
        ASSERT_TRUE (first.succeeded());
        EXPECT_TRUE (first->stillNamesLockedFolder());

        const auto second = nativeInstaller::FolderLock::take (folder);
        ASSERT_FALSE (second.succeeded());
        EXPECT_EQ (second.failure().number, EWOULDBLOCK);
        EXPECT_EQ (second.failure().path, folder);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto patient = nativeInstaller::FolderLock::take (folder, juce::RelativeTime::milliseconds (200));
        EXPECT_FALSE (patient.succeeded());
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 200.0);
    }

    EXPECT_TRUE (nativeInstaller::FolderLock::take (folder).succeeded());
    const auto missing = nativeInstaller::FolderLock::take (home.home().getChildFile ("missing"));
    ASSERT_FALSE (missing.succeeded());
    EXPECT_EQ (missing.failure().number, ENOENT);
}

TEST (FolderLock, noticesWhenTheFolderWasMadeAgain)
{
    ThrowawayHome home;
    const auto folder = home.temporary().getChildFile ("run");
    folder.createDirectory();

    const auto lock = nativeInstaller::FolderLock::take (folder);
    folder.deleteRecursively();
    folder.createDirectory();

    ASSERT_TRUE (lock.succeeded());
    EXPECT_FALSE (lock->stillNamesLockedFolder());
}

// Each wrapper of system calls fails with what the call that failed said and the entry it concerns: the
// first of a list that failed, the file asked for rather than a temporary name, the file that stands where
// a folder must be.
TEST (SystemFailures, eachNamesItsErrorNumberAndTheEntry)
{
    ThrowawayHome home;
    const auto folder = home.home();
    const auto file = folder.getChildFile ("a file");
    const auto missing = folder.getChildFile ("missing");
    const auto taken = folder.getChildFile ("taken");
    testSupport::writeFile (file, "a file");
    testSupport::writeFile (taken, "someone else's");

    struct Case
    {
        const char* what;
        std::function<nativeInstaller::SystemStep()> step;
        int number;
        juce::File path;
    };

    juce::Array<juce::File> made;
    const Case cases[] {
        { "flush of a file as a folder",  [&] { return nativeInstaller::flushToDisk (file); },                                  ENOTDIR, file },
        { "flush of several",             [&] { return nativeInstaller::flushAllToDisk ({ folder, missing, file }); },           ENOENT,  missing },
        { "replacement in no folder",     [&] { return nativeInstaller::replaceFileDurably (missing.getChildFile ("x"), "t"); }, ENOENT,  missing.getChildFile ("x") },
        { "removal below a file",         [&] { return nativeInstaller::removeFileDurably (file.getChildFile ("x")); },         ENOTDIR, file.getChildFile ("x") },
        { "move onto what is there",      [&] { return nativeInstaller::moveItem (file, taken); },                               EEXIST,  taken },
        { "folders through a file",       [&] { return nativeInstaller::createFolders (file.getChildFile ("x/y"), 0755, made); }, EEXIST,  file },
        { "private folder at a file",     [&] { return nativeInstaller::makePrivateFolder (file); },                             EEXIST,  file },
    };

    for (auto& c : cases)
    {
        const auto done = c.step();
        ASSERT_FALSE (done.succeeded()) << c.what;
        EXPECT_EQ (done.failure().number, c.number) << c.what;
        EXPECT_EQ (done.failure().path.getFullPathName(), c.path.getFullPathName()) << c.what;
    }

    EXPECT_EQ (taken.loadFileAsString(), "someone else's");
    EXPECT_TRUE (made.isEmpty());
}

// A move never replaces what is at its target, so a run can never delete an item someone else put there,
// even where the system's own rename would (a file over a file, a folder over an empty folder).
TEST (ItemOperations, aMoveNeverReplacesItsTarget)
{
    ThrowawayHome home;
    const auto folder = home.home();
    const auto notices = folder.getChildFile ("THIRD_PARTY_NOTICES.txt");
    const auto bundle = folder.getChildFile ("Solar Canyon.vst3");
    const auto takenFile = folder.getChildFile ("taken.txt");
    const auto takenFolder = folder.getChildFile ("taken");
    const auto link = folder.getChildFile ("link to a missing drive");

    testSupport::writeFile (notices, "new notices");
    testSupport::writeFile (bundle.getChildFile ("Contents/Info.plist"), "new bundle");
    testSupport::writeFile (takenFile, "someone else's");
    takenFolder.createDirectory();
    // The link points at an entry that was never made, so anything that follows it finds nothing.
    folder.getChildFile ("missing").createSymbolicLink (link, true);

    // One refusal for each kind the system's rename would let through: a file over a file, then a
    // folder over an empty folder.
    EXPECT_FALSE (nativeInstaller::moveItem (notices, takenFile));
    EXPECT_FALSE (nativeInstaller::moveItem (bundle, takenFolder));
    EXPECT_EQ (takenFile.loadFileAsString(), "someone else's");
    // A refused move also leaves its source whole, so nothing is lost on either side.
    EXPECT_TRUE (notices.existsAsFile());
    EXPECT_TRUE (bundle.getChildFile ("Contents/Info.plist").existsAsFile());

    EXPECT_TRUE (nativeInstaller::moveItem (bundle, folder.getChildFile ("free")));
    EXPECT_EQ (folder.getChildFile ("free/Contents/Info.plist").loadFileAsString(), "new bundle");

    // A link counts as present even when its target is missing, and it can be moved like any other
    // item.
    EXPECT_TRUE (nativeInstaller::isPresent (link));
    EXPECT_TRUE (nativeInstaller::moveItem (link, folder.getChildFile ("moved link")));
    EXPECT_TRUE (folder.getChildFile ("moved link").isSymbolicLink());
}

// Through a held folder, a file is read and flushed only where the folder holds it: a link on the way or
// at its name is never followed, and a FIFO or a socket at its name is told at once, never waited on.
TEST (ItemOperations, heldEntriesAreReadAndFlushedNeverThroughALinkNorWaitingOnAFifo)
{
    ThrowawayHome home;
    const auto item = home.home().getChildFile ("Solar Canyon.vst3");
    const auto outside = home.home().getChildFile ("elsewhere");
    testSupport::writeFile (item.getChildFile ("Contents/MacOS/Solar Canyon"), "the plug-in");
    testSupport::writeFile (outside.getChildFile ("MacOS/Solar Canyon"), "the plug-in");
    outside.createSymbolicLink (item.getChildFile ("Linked"), true);
    outside.getChildFile ("MacOS/Solar Canyon").createSymbolicLink (item.getChildFile ("Contents/Link"), true);
    ASSERT_EQ (::mkfifo (item.getChildFile ("Contents/FIFO").getFullPathName().toRawUTF8(), 0644), 0);

    const nativeInstaller::FileDescriptor held { ::open (item.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY) };
    const auto digest = nativeInstaller::fileDigest (item.getChildFile ("Contents/MacOS/Solar Canyon"));
    ASSERT_TRUE (held.isOpen());

    struct Case
    {
        const char* path;
        bool matches;
        int flushError;
    };

    const Case cases[] {
        { "Contents/MacOS/Solar Canyon", true,  0 },
        { "Linked/MacOS/Solar Canyon",   false, ENOTDIR },
        { "Contents/Link",               false, ELOOP },
        { "Contents/FIFO",               false, EINVAL },
        { "Contents/Missing",            false, ENOENT },
    };

    for (auto& c : cases)
    {
        const std::vector<nativeInstaller::FileBeneath> entry { { held.get(), c.path } };
        auto matched = 0;
        const auto check = nativeInstaller::checkFileDigestsBeneath (entry, { digest }, [&] (int, int) { ++matched; });
        const auto flushed = nativeInstaller::flushAllBeneath (entry);

        EXPECT_EQ (check.succeeded(), c.matches) << c.path;
        EXPECT_EQ (matched, c.matches ? 1 : 0) << c.path;
        EXPECT_EQ (flushed.succeeded(), c.flushError == 0) << c.path;
        EXPECT_EQ (flushed.succeeded() ? 0 : flushed.failure().cause.number, c.flushError) << c.path;
    }

    // A missing file cannot be read; what took a file's place (a link, a FIFO) is a file that differs.
    const std::vector<nativeInstaller::FileBeneath> tookItsPlace { { held.get(), "Contents/Link" }, { held.get(), "Contents/FIFO" } };
    const auto differs = nativeInstaller::checkFileDigestsBeneath (tookItsPlace, { digest, digest });
    ASSERT_FALSE (differs.succeeded());
    EXPECT_EQ (differs.failure().index, 0);
    EXPECT_FALSE (differs.failure().unreadable.has_value());
    const auto missing = nativeInstaller::checkFileDigestsBeneath ({ { held.get(), "Contents/Missing" } }, { digest });
    ASSERT_FALSE (missing.succeeded());
    ASSERT_TRUE (missing.failure().unreadable.has_value());
    EXPECT_EQ (missing.failure().unreadable->number, ENOENT);
    EXPECT_TRUE (nativeInstaller::flushAllBeneath ({ { held.get(), {} }, { held.get(), "Contents" } }).succeeded());
}

// A destination's folder is reached from "/" one folder at a time: a link of the user's own (or root's) is
// followed, one of another user's is not, and a missing folder is made with its mode and held at once,
// never through a link that leads nowhere.
TEST (ItemOperations, foldersAreOpenedFromTheRootThroughTrustedLinksOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";

    ThrowawayHome home;
    const auto real = home.home().getChildFile ("Music/Plug-ins");
    const auto own = home.home().getChildFile ("own link");
    const auto foreign = home.home().getChildFile ("foreign link");
    const auto dangling = home.home().getChildFile ("dangling link");
    real.createDirectory();
    real.createSymbolicLink (own, true);
    real.createSymbolicLink (foreign, true);
    home.home().getChildFile ("Volumes/Drive").createSymbolicLink (dangling, true);
    ASSERT_EQ (::lchown (foreign.getFullPathName().toRawUTF8(), 12345, 12345), 0);

    const auto previousMask = ::umask (077);
    juce::Array<juce::File> made;
    const auto opened = nativeInstaller::openFolderFromRoot (own.getChildFile ("VST3/Deep"), 0755, made);
    ::umask (previousMask);

    ASSERT_TRUE (opened.succeeded());
    const nativeInstaller::FileDescriptor deep { ::open (real.getChildFile ("VST3/Deep").getFullPathName().toRawUTF8(), O_RDONLY) };
    EXPECT_TRUE (nativeInstaller::isSameEntry (opened->get(), deep.get()));
    EXPECT_EQ (made, (juce::Array<juce::File> { real.getChildFile ("VST3"), real.getChildFile ("VST3/Deep") }));
    struct stat info {};
    ASSERT_EQ (::stat (real.getChildFile ("VST3/Deep").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0755u);

    made.clear();
    const auto throughForeign = nativeInstaller::openFolderFromRoot (foreign.getChildFile ("VST3"), 0755, made);
    ASSERT_FALSE (throughForeign.succeeded());
    EXPECT_EQ (throughForeign.failure().number, ELOOP);
    EXPECT_EQ (throughForeign.failure().path, foreign.getChildFile ("VST3"));
    EXPECT_FALSE (nativeInstaller::openFolderFromRoot (dangling.getChildFile ("VST3"), 0755, made).succeeded());
    EXPECT_TRUE (made.isEmpty());
    EXPECT_FALSE (home.home().getChildFile ("Volumes").exists());
    const auto missingFolder = nativeInstaller::openExistingFolderFromRoot (real.getChildFile ("Missing"));
    ASSERT_FALSE (missingFolder.succeeded());
    EXPECT_EQ (missingFolder.failure().number, ENOENT);
}

// The commit's deletion of what it moved aside takes that entry only: whatever holds its name by then stays.
TEST (ItemOperations, anEntryIsDeletedOnlyWhileItIsTheOneExpected)
{
    ThrowawayHome home;
    const auto folder = home.home();
    testSupport::writeFile (folder.getChildFile ("moved aside/Contents/Info.plist"), "the previous version");
    testSupport::writeFile (folder.getChildFile ("other product/Contents/Info.plist"), "another product");
    const nativeInstaller::FileDescriptor held { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY) };
    const auto movedAside = nativeInstaller::identityIn (held.get(), "moved aside");
    ASSERT_TRUE (movedAside.has_value());

    ASSERT_TRUE (nativeInstaller::moveEntry (held.get(), "moved aside", "kept"));
    ASSERT_TRUE (nativeInstaller::moveEntry (held.get(), "other product", "moved aside"));
    EXPECT_FALSE (nativeInstaller::removeEntryIn (held.get(), "moved aside", *movedAside));
    EXPECT_EQ (folder.getChildFile ("moved aside/Contents/Info.plist").loadFileAsString(), "another product");

    EXPECT_TRUE (nativeInstaller::removeEntryIn (held.get(), "kept", *movedAside));
    EXPECT_FALSE (folder.getChildFile ("kept").exists());
}

// A deletion never goes into a file system mounted inside what it deletes: what is there stays, with the
// folders holding it. The mount is made in a mount namespace of a child process's own.
TEST (ItemOperations, removalKeepsWhatIsMountedInside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";

    ThrowawayHome home;
    const auto item = home.home().getChildFile ("Solar Canyon.vst3.old-" + juce::String::repeatedString ("0", 32));
    const auto mounted = item.getChildFile ("Contents/Resources");
    testSupport::writeFile (item.getChildFile ("Contents/Info.plist"), "old plist");
    mounted.createDirectory();

    const auto child = ::fork();

    if (child == 0)
    {
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("tmpfs", mounted.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") != 0)
            ::_exit (77);

        testSupport::writeFile (mounted.getChildFile ("Skin.png"), "on the mounted file system");
        const auto removed = nativeInstaller::removeItem (item);
        const auto kept = mounted.getChildFile ("Skin.png").existsAsFile();
        const auto plistGone = ! item.getChildFile ("Contents/Info.plist").exists();
        ::_exit (! removed && kept && plistGone ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    if (WIFEXITED (status) && WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "mount namespaces are refused here";

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "what was mounted inside was deleted, or the rest was not";
}

// Removal never follows a link, and leaves another user's entries where they are, with the folders that
// hold them; everything else of the user's goes.
TEST (ItemOperations, removalDeletesOnlyTheUsersOwnEntriesAndNoLinkTarget)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's entry needs root";

    ThrowawayHome home;
    const auto item = home.home().getChildFile ("Solar Canyon.vst3.old-" + juce::String::repeatedString ("0", 32));
    const auto outside = home.home().getChildFile ("Music/Samples");
    const auto foreign = item.getChildFile ("Contents/Resources/planted.txt");

    testSupport::writeFile (outside.getChildFile ("Kick.wav"), "the user's sample");
    testSupport::writeFile (item.getChildFile ("Contents/MacOS/Solar Canyon"), "old plug-in");
    testSupport::writeFile (item.getChildFile ("Contents/Info.plist"), "old plist");
    testSupport::writeFile (foreign, "another user's");
    outside.createSymbolicLink (item.getChildFile ("Contents/Samples"), true);
    ASSERT_EQ (::lchown (foreign.getFullPathName().toRawUTF8(), 12345, 12345), 0);

    // The failure names another user's entry, in the folder that holds it: not one the system refused.
    const auto removed = nativeInstaller::removeItem (item);
    ASSERT_FALSE (removed.succeeded());
    EXPECT_TRUE (removed.failure().othersEntry);
    EXPECT_EQ (removed.failure().error.number, EPERM);
    EXPECT_EQ (removed.failure().error.path.getFullPathName(), foreign.getParentDirectory().getFullPathName());
    EXPECT_EQ (testSupport::listTree (item), juce::StringArray ({ "Contents", "Contents/Resources", "Contents/Resources/planted.txt" }));
    EXPECT_TRUE (outside.getChildFile ("Kick.wav").existsAsFile());

    foreign.deleteFile();
    EXPECT_TRUE (nativeInstaller::removeItem (item));
    EXPECT_FALSE (item.exists());

    // An item that is a link goes as a link.
    const auto link = home.home().getChildFile ("Solar Canyon.vst3");
    outside.createSymbolicLink (link, true);
    EXPECT_TRUE (nativeInstaller::removeItem (link));
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_TRUE (outside.getChildFile ("Kick.wav").existsAsFile());
}

// The installation lock is a file of the user's that nobody else can open, in a private folder of the
// user's; a link or a file that is not private in its place is replaced, never taken for it and never
// followed.
TEST (InstallationLock, isAPrivateFileOfTheUsersOwn)
{
    ThrowawayHome home;
    const auto lockFile = nativeInstaller::InstallationLock::lockFile();
    EXPECT_EQ (lockFile.getParentDirectory().getParentDirectory(), home.caches());

    const auto modeOf = [] (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0u;
    };

    {
        const auto held = nativeInstaller::InstallationLock::take (juce::RelativeTime());
        ASSERT_TRUE (held.succeeded());
        EXPECT_EQ (modeOf (lockFile), 0600u);
        EXPECT_EQ (modeOf (lockFile.getParentDirectory()), 0700u);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto waiting = nativeInstaller::InstallationLock::take (juce::RelativeTime::milliseconds (200));
        ASSERT_FALSE (waiting.succeeded());
        EXPECT_FALSE (waiting.failure().refused.has_value());
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 200.0);
    }

    EXPECT_TRUE (nativeInstaller::InstallationLock::take (juce::RelativeTime()).succeeded());

    lockFile.deleteFile();
    const auto elsewhere = home.home().getChildFile ("elsewhere.lock");
    testSupport::writeFile (elsewhere, "the user's own");
    elsewhere.createSymbolicLink (lockFile, true);
    EXPECT_TRUE (nativeInstaller::InstallationLock::take (juce::RelativeTime()).succeeded());
    EXPECT_FALSE (lockFile.isSymbolicLink());
    EXPECT_EQ (elsewhere.loadFileAsString(), "the user's own");
    EXPECT_EQ (modeOf (lockFile), 0600u);

    ASSERT_EQ (::chmod (lockFile.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_TRUE (nativeInstaller::InstallationLock::take (juce::RelativeTime()).succeeded());
    EXPECT_EQ (modeOf (lockFile), 0600u);

    if (::geteuid() == 0)
    {
        ASSERT_EQ (::chown (lockFile.getFullPathName().toRawUTF8(), 12345, 12345), 0);
        EXPECT_TRUE (nativeInstaller::InstallationLock::take (juce::RelativeTime()).succeeded());
        struct stat info {};
        ASSERT_EQ (::lstat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_uid, ::geteuid());
    }
}

// A private folder that cannot be made is told at once, with its path, and never as another run.
TEST (InstallationLock, aFolderThatCannotBeMadePrivateIsToldAtOnce)
{
    ThrowawayHome home;
    const auto folder = nativeInstaller::InstallationLock::lockFile().getParentDirectory();
    testSupport::writeFile (folder, "a file where the folder goes");

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto refused = nativeInstaller::InstallationLock::take (juce::RelativeTime::seconds (5));
    ASSERT_FALSE (refused.succeeded());
    ASSERT_TRUE (refused.failure().refused.has_value());
    EXPECT_EQ (refused.failure().refused->path, folder);
    EXPECT_EQ (refused.failure().refused->number, EEXIST);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
}

// Without XDG_CACHE_HOME the lock lies in ~/.cache, which is made when missing.
TEST (InstallationLock, fallsBackToTheHomesCacheFolder)
{
    ThrowawayHome home;
    unsetenv ("XDG_CACHE_HOME");

    const auto held = nativeInstaller::InstallationLock::take (juce::RelativeTime());
    EXPECT_TRUE (held.succeeded());
    EXPECT_TRUE (home.home().getChildFile (".cache/KORVEL SOLAR CANYON Installer/KORVEL SOLAR CANYON Installer.lock").existsAsFile());
}

// A link at the private folder's name is refused, never followed: the folder it leads to keeps its mode
// and gets no lock.
TEST (InstallationLock, aLinkAtThePrivateFolderIsRefusedAndWhereItLeadsStaysAsItWas)
{
    ThrowawayHome home;
    const auto folder = nativeInstaller::InstallationLock::lockFile().getParentDirectory();
    const auto shared = home.home().getChildFile ("Shared");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_EQ (::symlink (shared.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);

    const auto refused = nativeInstaller::InstallationLock::take (juce::RelativeTime());
    ASSERT_FALSE (refused.succeeded());
    ASSERT_TRUE (refused.failure().refused.has_value());
    EXPECT_EQ (refused.failure().refused->path, folder);

    struct stat info {};
    ASSERT_EQ (::stat (shared.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0755u);
    EXPECT_EQ (shared.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The umask takes nothing from the lock file: made under one that leaves no bit, it is still 0600.
TEST (InstallationLock, theUmaskTakesNothingFromTheLockFile)
{
    ThrowawayHome home;
    const auto lockFile = nativeInstaller::InstallationLock::lockFile();
    ASSERT_TRUE (lockFile.getParentDirectory().createDirectory());
    ASSERT_EQ (::chmod (lockFile.getParentDirectory().getFullPathName().toRawUTF8(), 0700), 0);

    const auto previous = ::umask (0777);
    const auto held = nativeInstaller::InstallationLock::take (juce::RelativeTime());
    ::umask (previous);
    ASSERT_TRUE (held.succeeded());

    struct stat info {};
    ASSERT_EQ (::lstat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

// A private folder of the user's that others may read, made so by hand or by an older program, is made
// 0700 again before the lock is taken in it.
TEST (InstallationLock, aPrivateFolderOpenedToOthersIsMadePrivateAgain)
{
    ThrowawayHome home;
    const auto folder = nativeInstaller::InstallationLock::lockFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);

    const auto held = nativeInstaller::InstallationLock::take (juce::RelativeTime());
    ASSERT_TRUE (held.succeeded());

    struct stat info {};
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0700u);
}

// A link at the lock file's name is replaced even when it leads to a private file of the user's, which
// would pass for a lock file: a run never locks through a link another run would not follow.
TEST (InstallationLock, aLinkToAPrivateFileIsReplacedNotLockedThrough)
{
    ThrowawayHome home;
    const auto lockFile = nativeInstaller::InstallationLock::lockFile();
    ASSERT_TRUE (lockFile.getParentDirectory().createDirectory());
    ASSERT_EQ (::chmod (lockFile.getParentDirectory().getFullPathName().toRawUTF8(), 0700), 0);
    const auto elsewhere = home.home().getChildFile ("elsewhere.lock");
    testSupport::writeFile (elsewhere, "");
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0600), 0);
    elsewhere.createSymbolicLink (lockFile, true);

    const auto held = nativeInstaller::InstallationLock::take (juce::RelativeTime());
    ASSERT_TRUE (held.succeeded());
    EXPECT_FALSE (lockFile.isSymbolicLink());
    EXPECT_TRUE (lockFile.existsAsFile());

    const nativeInstaller::FileDescriptor target { ::open (elsewhere.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC) };
    ASSERT_TRUE (target.isOpen());
    EXPECT_EQ (::flock (target.get(), LOCK_EX | LOCK_NB), 0) << "the file the link led to was locked";
}
