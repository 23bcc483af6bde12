/*
 * Builds payload archives from a small product folder made for each test and checks them against
 * what reads them: the installer's own unpackArchive() and JUCE's ZipFile. ProductFolder::build()
 * writes the archive, reads its bytes back and deletes it, so tests compare archives in memory.
 * The refusal tests change the folder or tighten the limits and then look for the offending path
 * or number in the error message. Two tests call collectEntries() alone, which checks a product
 * without having to compress it.
 */
#include "engine/payload/Extraction.h"
#include <PayloadBuilder.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    struct ProductFolder
    {
        // Only picks an unused name and creates nothing on disk. The folder comes into being when
        // the constructor writes the files into it.
        juce::File folder = juce::File::createTempFile ("product");

        ProductFolder()
        {
            // The smallest product that the tests treat as complete. Each file contains its own
            // path, so no two have the same contents and a mix-up between entries would show.
            for (auto* path : { "VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon",
                                "VST3/Solar Canyon.vst3/Contents/Info.plist",
                                "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon",
                                "Documents/Instructions/PL/Manual.pdf",
                                "Documents/Instructions/EN/Manual.pdf",
                                "Documents/THIRD_PARTY_NOTICES.txt" })
                testSupport::writeFile (folder.getChildFile (path), juce::String ("contents of ") + path);
        }

        ~ProductFolder() { folder.deleteRecursively(); }

        // Lies beside the product folder and not in it, so the archive cannot be collected as one
        // of the product's files.
        juce::File archive() const { return folder.getSiblingFile (folder.getFileName() + ".zip"); }

        // The outcome goes into `result`, and the bytes are returned either way. They stay empty
        // when no archive was written, so callers check `result` before they use them.
        juce::MemoryBlock build (juce::Result& result, const PayloadLimits& limits = {}) const
        {
            result = PayloadBuilder::writeArchive (folder, archive(), limits);
            juce::MemoryBlock bytes;
            archive().loadFileAsData (bytes);
            archive().deleteFile();
            return bytes;
        }
    };
}

TEST (PayloadBuilder, writesAnArchiveTheInstallerAcceptsIdenticallyEachTime)
{
    ProductFolder product;
    auto result = juce::Result::ok();
    auto first = product.build (result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // The second build comes later in time, so equal bytes also show that the time of the build
    // does not get into the archive.
    auto second = product.build (result);
    EXPECT_EQ (first, second);

    auto folder = juce::File::createTempFile ("unpacked");
    folder.createDirectory();
    auto files = nativeInstaller::unpackArchive ({ first.getData(), first.getSize() }, folder);
    auto manifest = folder.getChildFile ("manifest.json").loadFileAsString();
    // Removed before the fatal check below, so that a failed unpacking does not leave the folder
    // behind. The manifest has been read by then.
    folder.deleteRecursively();

    ASSERT_TRUE (files);
    juce::StringArray paths;
    for (auto& file : *files)
        paths.add (file.path);

    // The paths come back sorted and not in the order the fixture wrote them: AU comes first and
    // EN before PL. The manifest is unpacked, but it is not among the listed files.
    EXPECT_EQ (paths.joinIntoString ("|"),
               "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon|Documents/Instructions/EN/Manual.pdf|"
               "Documents/Instructions/PL/Manual.pdf|Documents/THIRD_PARTY_NOTICES.txt|"
               "VST3/Solar Canyon.vst3/Contents/Info.plist|VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon");

    EXPECT_FALSE (manifest.containsAnyOf ("\r\n"));
    // Compared as text, so the order of the keys and the absence of spaces are fixed as well, not
    // only the values.
    EXPECT_TRUE (manifest.startsWith ("{\"platform\":\"macos\",\"version\":\"1.0.15\",\"product_source\":\""));
    auto productSource = juce::JSON::parse (manifest)["product_source"].toString();
    // Together with the next check this requires exactly 40 lower-case hexadecimal digits, without
    // fixing their value.
    EXPECT_EQ (productSource.length(), 40);
    EXPECT_TRUE (productSource.containsOnly ("0123456789abcdef"));

    // The stream reads the bytes of `first` without copying them, so `first` must outlive the zip.
    // The zip takes over the stream itself and deletes it.
    juce::ZipFile zip (std::make_unique<juce::MemoryInputStream> (first, false).release(), true);
    // Six product files and the manifest, which comes last at index 6. Fatal, because the next
    // line reads that entry.
    ASSERT_EQ (zip.getNumEntries(), 7);
    EXPECT_EQ (zip.getEntry (6)->filename, "manifest.json");
}

TEST (PayloadBuilder, refusesAFolderThatBreaksTheLayoutNamingThePath)
{
    struct Case
    {
        const char* offendingPath;
        // Makes a single change to a complete product, so the refusal can be traced to that
        // change.
        std::function<void (const juce::File&)> change;
    };

    const Case cases[] {
        { "VST3/Solar Canyon.vst3", [] (auto& f) { f.getChildFile ("VST3").deleteRecursively(); } },
        { "AU/Solar Canyon.component", [] (auto& f) { f.getChildFile ("AU/Solar Canyon.component").deleteRecursively(); } },
        { "Documents/Instructions", [] (auto& f) { f.getChildFile ("Documents/Instructions").deleteRecursively(); } },
        { "Documents/THIRD_PARTY_NOTICES.txt", [] (auto& f) { f.getChildFile ("Documents/THIRD_PARTY_NOTICES.txt").deleteFile(); } },
        { "Documents/Readme.txt", [] (auto& f) { testSupport::writeFile (f.getChildFile ("Documents/Readme.txt"), "x"); } },
        { "VST3/Solar Canyon.vst3/Contents/a:b", [] (auto& f) { testSupport::writeFile (f.getChildFile ("VST3/Solar Canyon.vst3/Contents/a:b"), "x"); } },
        { "VST3/Solar Canyon.vst3/Contents/back\\slash", [] (auto& f) { testSupport::writeFile (f.getChildFile ("VST3/Solar Canyon.vst3/Contents/back\\slash"), "x"); } },
        { "AU/Solar Canyon.component/Contents/link", [] (auto& f) {
              // The target is a regular file of the product itself, so the entry is refused for
              // being a link and not because of where it leads.
              f.getChildFile ("AU/Solar Canyon.component/Contents/MacOS/Solar Canyon")
               .createSymbolicLink (f.getChildFile ("AU/Solar Canyon.component/Contents/link"), true); } },
        { "Documents/Instructions/EN/Huge.pdf", [] (auto& f) {
              auto huge = f.getChildFile ("Documents/Instructions/EN/Huge.pdf");
              testSupport::writeFile (huge, "");
              // One byte more than the 200000000 that the next test accepts. truncate() sets the
              // length without writing the data. A fatal failure here leaves only the lambda.
              ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 200000001), 0); } },
    };

    for (auto& c : cases)
    {
        // A new product for each case, so the changes do not add up.
        ProductFolder product;
        c.change (product.folder);

        auto result = juce::Result::ok();
        product.build (result);

        EXPECT_TRUE (result.failed()) << c.offendingPath;
        EXPECT_TRUE (result.getErrorMessage().contains (c.offendingPath)) << result.getErrorMessage();
    }
}

TEST (PayloadBuilder, aFileOfExactlyTheCapIsAccepted)
{
    ProductFolder product;
    auto large = product.folder.getChildFile ("Documents/Instructions/EN/Large.pdf");
    testSupport::writeFile (large, "");
    ASSERT_EQ (::truncate (large.getFullPathName().toRawUTF8(), 200000000), 0);

    juce::StringArray names;
    // Collects the entries without building an archive, so the large file is not compressed.
    EXPECT_TRUE (PayloadBuilder::collectEntries (product.folder, names).wasOk());
    EXPECT_TRUE (names.contains ("Documents/Instructions/EN/Large.pdf"));
}

TEST (PayloadBuilder, writesWhatJuceZipBuilderWritesForTheSameEntries)
{
    ProductFolder product;

    // Larger than one read chunk, partly repetitive and partly noise, so that deflate's output spans
    // many blocks.
    juce::MemoryOutputStream contents;
    // The fixed seed gives the same numbers in every run, so a difference can be reproduced.
    juce::Random random (12);
    // Every third piece is a random number, the others are "grain ", and each is followed by i %
    // 97, so i = 1 and i = 98 both add "grain 1". The whole comes to more than a million
    // characters.
    for (int i = 0; i < 150000; ++i)
        contents << (i % 3 == 0 ? juce::String (random.nextInt()) : juce::String ("grain ")) << i % 97;
    testSupport::writeFile (product.folder.getChildFile ("VST3/Solar Canyon.vst3/Contents/Resources/Presets.txt"),
                            contents.toString());

    auto result = juce::Result::ok();
    auto ours = product.build (result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    juce::ZipFile zip (std::make_unique<juce::MemoryInputStream> (ours, false).release(), true);
    juce::ZipFile::Builder reference;
    // JUCE counts months from 0, and the final true means local time. The zip format stores clock
    // time without a zone, so the reference entries carry the same bytes in any time zone.
    const juce::Time entryTime { 2026, 0, 1, 0, 0, 0, 0, true };

    // Follows the order of our own archive, manifest included, because the bytes can only match if
    // the entries are in the same order.
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        auto name = zip.getEntry (i)->filename;
        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock (bytes);

        juce::MemoryBlock file;
        // The manifest is generated and has no file in the product folder to compare with.
        if (name != "manifest.json" && product.folder.getChildFile (name).loadFileAsData (file))
        {
            EXPECT_EQ (bytes, file) << name;
        }

        // Copies the bytes, because the builder reads the stream only in writeToStream(), when
        // this round's `bytes` is gone. The builder owns the stream, and 9 is the highest
        // compression level.
        reference.addEntry (new juce::MemoryInputStream (bytes, true), 9, name, entryTime);
    }

    juce::MemoryOutputStream theirs;
    ASSERT_TRUE (reference.writeToStream (theirs, nullptr));
    // Compares whole archives, so headers, compressed data and directory all have to match, not
    // only the unpacked contents.
    EXPECT_EQ (ours, theirs.getMemoryBlock());
}

TEST (PayloadBuilder, theArchiveIsTheSameWhenNoThreadCanStart)
{
    ProductFolder product;
    auto result = juce::Result::ok();
    auto sideBySide = product.build (result);

    // Refuses threads from here to the end of the test. The first archive was built before that
    // and could use them.
    testSupport::ThreadsRefused refused;
    auto alone = product.build (result);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    // How the work is divided among threads must not change a single byte.
    EXPECT_EQ (sideBySide, alone);
}

TEST (PayloadBuilder, refusesAProductPastEachLimitNamingTheLimitAndTheSize)
{
    ProductFolder product;
    auto result = juce::Result::ok();
    // Measured under the default limits, so that the cases below can set the limit exactly at this
    // size and one byte under it.
    auto archiveSize = (juce::int64) product.build (result).getSize();
    ASSERT_TRUE (result.wasOk());

    juce::int64 productSize = 0, longest = 0;
    juce::String longestPath;

    // Recursive, and by default it yields files only, so folders add nothing to the sum.
    for (const auto& entry : juce::RangedDirectoryIterator (product.folder, true))
    {
        productSize += entry.getFileSize();

        // Strictly greater, so of two equally long files the first one found would be kept. In
        // this fixture the AU executable is the longest: its text has 65 characters, 12 for
        // "contents of " and 53 for the path.
        if (entry.getFileSize() > longest)
        {
            longest = entry.getFileSize();
            longestPath = entry.getFile().getRelativePathFrom (product.folder);
        }
    }

    struct Case
    {
        PayloadLimits limits;
        bool accepted;
        // Pieces the message has to contain. An accepted product has none.
        juce::StringArray named;
    };

    auto limits = [] (juce::int64 archiveBytes, int entries, juce::int64 entryBytes)
    {
        PayloadLimits l;
        l.archiveBytes = archiveBytes;
        l.entries = entries;
        l.entryBytes = entryBytes;
        return l;
    };

    // The first row sits exactly on each limit and passes; the others go one below a single limit.
    // Seven entries are six files and the manifest, so a limit of 6 refuses six files. The
    // manifest is longer than the longest file, as its opening and the 40 digits alone make 97
    // characters, so the first row also shows that the limit per entry is not applied to it.
    const Case cases[] {
        { limits (archiveSize, 7, longest), true, {} },
        { limits (archiveSize - 1, 7, longest), false, { juce::String (archiveSize - 1) + " bytes", juce::String (productSize) + " bytes", "6 files" } },
        { limits (archiveSize, 6, longest), false, { "limit of 6 archive entries", "6 files" } },
        { limits (archiveSize, 7, longest - 1), false, { longestPath, juce::String (longest) + " bytes",
                                                        "limit of " + juce::String (longest - 1) + " bytes" } },
    };

    for (auto& c : cases)
    {
        product.build (result, c.limits);
        EXPECT_EQ (result.wasOk(), c.accepted) << result.getErrorMessage();
        EXPECT_FALSE (product.archive().exists());

        for (auto& text : c.named)
            EXPECT_TRUE (result.getErrorMessage().contains (text)) << text << " not in: " << result.getErrorMessage();
    }
}

TEST (PayloadBuilder, theReadersEntryLimitLeavesRoomForTheManifest)
{
    ProductFolder product;
    auto instructions = product.folder.getChildFile ("Documents/Instructions/EN/Pages");
    // Needed because create() is used below to make the many files in this folder.
    instructions.createDirectory();

    // The fixture holds 6 files; 65534 with the manifest fill the 65535 entries that JUCE's ZipFile reads.
    for (int i = 6; i < 65534; ++i)
        instructions.getChildFile (juce::String (i)).create();

    juce::StringArray names;
    EXPECT_TRUE (PayloadBuilder::collectEntries (product.folder, names).wasOk());
    // The fixture's 6 files and the 65528 from the loop. They are empty and are only collected,
    // not packed, which keeps the test affordable.
    EXPECT_EQ (names.size(), 65534);

    // Now there are 65535 files, which equals the limit, but the manifest would make 65536
    // entries. The message gives the number of files and the limit of entries, so the same number
    // appears in it twice.
    instructions.getChildFile ("one more").create();
    auto result = PayloadBuilder::collectEntries (product.folder, names);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("65535 files")) << result.getErrorMessage();
    EXPECT_TRUE (result.getErrorMessage().contains ("limit of 65535 archive entries")) << result.getErrorMessage();
}
