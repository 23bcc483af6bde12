#include "engine/files/ExactFile.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"
#include "engine/files/FolderEntries.h"
#include "engine/files/ItemCopy.h"
#include "engine/locks/FolderLock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testSupport::ThrowawayHome;

namespace
{
    nativeInstaller::FileDescriptor openFolder (const juce::File& folder)
    {
        return nativeInstaller::FileDescriptor { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    }

    unsigned modeOf (const juce::File& entry)
    {
        struct stat info {};
        return ::lstat (entry.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 07777) : 0u;
    }

    // A file and, beside it, a link to it: both give the same bytes to whoever follows links.
    struct FileAndLink
    {
        explicit FileAndLink (const juce::File& folder)
            : file (folder.getChildFile ("Solar Canyon")), link (folder.getChildFile ("link"))
        {
            testSupport::writeFile (file, "the plug-in");
            file.createSymbolicLink (link, true);
            digest = nativeInstaller::fileDigest (file);
            size = file.getSize();
        }

        juce::File file, link;
        juce::String digest;
        juce::int64 size = 0;
    };
}

// A link where a placed file was judged is not that file, whatever the bytes it leads to: the removal's
// judgement keeps it as the user's instead of taking it for the installer's own.
TEST (NoLinkFollowed, aLinkToTheSameBytesIsNotTheSameFile)
{
    ThrowawayHome home;
    const FileAndLink entries { home.home() };

    EXPECT_EQ (*nativeInstaller::likenessOf (entries.file, entries.size, entries.digest), nativeInstaller::Likeness::same);
    EXPECT_EQ (*nativeInstaller::likenessOf (entries.link, entries.size, entries.digest), nativeInstaller::Likeness::different);
}

// In the extraction folder, a link at an extracted file's name matches nothing, though it leads to the
// right bytes.
TEST (NoLinkFollowed, anExtractedFileIsCheckedOnlyWhereItWasWritten)
{
    ThrowawayHome home;
    const FileAndLink entries { home.home() };
    const auto held = openFolder (home.home());
    ASSERT_TRUE (held.isOpen());

    EXPECT_TRUE (nativeInstaller::checkFileDigestsAt (held.get(), { "Solar Canyon" }, { entries.digest }).succeeded());

    const auto check = nativeInstaller::checkFileDigestsAt (held.get(), { "Solar Canyon", "link" }, { entries.digest, entries.digest });
    ASSERT_FALSE (check.succeeded());
    EXPECT_EQ (check.failure().index, 1);
    EXPECT_FALSE (check.failure().unreadable.has_value());
}

// An item is copied only from the folder that holds it: a link standing for that folder is not followed.
TEST (NoLinkFollowed, anItemIsNeverCopiedThroughALinkedFolder)
{
    ThrowawayHome home;
    const auto source = home.home().getChildFile ("work");
    const auto target = home.home().getChildFile ("staging");
    testSupport::writeFile (source.getChildFile ("payload/Solar Canyon.vst3/Contents/Info.plist"), "the bundle");
    source.getChildFile ("payload").createSymbolicLink (source.getChildFile ("linked"), true);
    ASSERT_TRUE (target.createDirectory());
    const auto sourceFolder = openFolder (source);
    const auto targetFolder = openFolder (target);

    EXPECT_FALSE (nativeInstaller::copyItem (sourceFolder.get(), "linked/Solar Canyon.vst3", targetFolder.get(), "through link", {}).succeeded());
    EXPECT_FALSE (target.getChildFile ("through link").exists());

    EXPECT_TRUE (nativeInstaller::copyItem (sourceFolder.get(), "payload/Solar Canyon.vst3", targetFolder.get(), "copy", {}).succeeded());
    EXPECT_EQ (target.getChildFile ("copy/Contents/Info.plist").loadFileAsString(), "the bundle");
}

// Folders made by name or inside a held folder get exactly the mode asked for, whatever the umask took.
TEST (NoLinkFollowed, foldersMadeGetTheirModeWhateverTheUmask)
{
    ThrowawayHome home;
    const auto held = openFolder (home.home());
    ASSERT_TRUE (held.isOpen());
    juce::Array<juce::File> made;

    const auto previousMask = ::umask (077);
    const auto madeByName = nativeInstaller::createFolders (home.home().getChildFile ("Library/Application Support"), 0755, made);
    const auto madeInside = nativeInstaller::createFoldersAt (held.get(), "work/payload", 0750);
    ::umask (previousMask);

    ASSERT_TRUE (madeByName);
    ASSERT_TRUE (madeInside);
    EXPECT_EQ (made, (juce::Array<juce::File> { home.home().getChildFile ("Library"), home.home().getChildFile ("Library/Application Support") }));

    for (auto* path : { "Library", "Library/Application Support" })
        EXPECT_EQ (modeOf (home.home().getChildFile (path)), 0755u) << path;

    for (auto* path : { "work", "work/payload" })
        EXPECT_EQ (modeOf (home.home().getChildFile (path)), 0750u) << path;
}

// Two descriptors hold the same entry only when they hold one folder or one file, by whichever name.
TEST (NoLinkFollowed, theSameEntryIsTheSameFolderOrFileOnly)
{
    ThrowawayHome home;
    const auto folder = home.home().getChildFile ("VST3");
    const auto other = home.home().getChildFile ("Other VST3");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (other.createDirectory());
    testSupport::writeFile (folder.getChildFile ("a"), "one file");
    ASSERT_EQ (::link (folder.getChildFile ("a").getFullPathName().toRawUTF8(), folder.getChildFile ("b").getFullPathName().toRawUTF8()), 0);
    testSupport::writeFile (folder.getChildFile ("c"), "one file");

    const auto openFile = [] (const juce::File& file)
    {
        return nativeInstaller::FileDescriptor { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC) };
    };

    const auto held = openFolder (folder), heldAgain = openFolder (folder), otherHeld = openFolder (other);
    const auto a = openFile (folder.getChildFile ("a")), b = openFile (folder.getChildFile ("b")), c = openFile (folder.getChildFile ("c"));

    EXPECT_TRUE (nativeInstaller::isSameEntry (held.get(), heldAgain.get()));
    EXPECT_TRUE (nativeInstaller::isSameEntry (a.get(), b.get()));
    EXPECT_FALSE (nativeInstaller::isSameEntry (held.get(), otherHeld.get()));
    EXPECT_FALSE (nativeInstaller::isSameEntry (a.get(), c.get()));
    EXPECT_FALSE (nativeInstaller::isSameEntry (held.get(), -1));
}

// A link at a folder's name is not locked through: the folder it leads to stays free for its own holder.
TEST (NoLinkFollowed, aFolderLockIsNeverTakenThroughALink)
{
    ThrowawayHome home;
    const auto folder = home.home().getChildFile ("run");
    const auto link = home.home().getChildFile ("link to run");
    ASSERT_TRUE (folder.createDirectory());
    folder.createSymbolicLink (link, true);

    const auto throughLink = nativeInstaller::FolderLock::take (link);
    ASSERT_FALSE (throughLink.succeeded());
    EXPECT_EQ (throughLink.failure().number, ENOTDIR);
    EXPECT_TRUE (nativeInstaller::FolderLock::take (folder).succeeded());
}
