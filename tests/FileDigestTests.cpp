/*
 * Checks SHA-256 digests of files against known values, and two implementations against each
 * other. The tests write their inputs into a temporary folder owned by the fixture, then pass them
 * to fileDigest, portableFileDigest and the functions that compare with expected digests. Sizes
 * are chosen around fileChunkSize, since reading in pieces goes wrong most easily at the edges of
 * a piece. An unreadable file yields an empty digest, and the comparisons must never take that for
 * a match.
 */
#include "engine/files/FileChunks.h"
#include "engine/files/FileDigest.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    // A folder for the files under test, removed with everything in it afterwards.
    class FileDigestTest : public ::testing::Test
    {
    protected:
        // createTempFile only picks an unused name, so the folder has to be made here. The member
        // is initialised before this body runs, although it is declared further down.
        FileDigestTest()           { folder.createDirectory(); }
        ~FileDigestTest() override { folder.deleteRecursively(); }

        juce::File fileWith (const juce::MemoryBlock& contents)
        {
            // Picks a name not yet taken, which lets one test keep several inputs side by side.
            auto file = folder.getNonexistentChildFile ("input", ".bin");
            // The stream is local, so it is flushed and closed on return, before the caller reads
            // the file.
            juce::FileOutputStream stream (file);
            // An empty block has no data to pass, which JUCE's write does not accept.
            EXPECT_TRUE (stream.openedOk() && (contents.isEmpty() || stream.write (contents.getData(), contents.getSize())));
            return file;
        }

        juce::File folder = juce::File::createTempFile ("digest");
    };

    juce::MemoryBlock repeated (char byte, size_t size)
    {
        juce::MemoryBlock block (size);
        // The block's memory is not cleared when it is created; this sets every byte of it.
        block.fillWith ((juce::uint8) byte);
        return block;
    }

    // Bytes 0 to 250 over and over: the period is prime, so no chunk starts like another.
    juce::MemoryBlock pattern (size_t size)
    {
        juce::MemoryBlock block (size);

        // Values stay below 251 and fit in a byte; byte 251 is 0 again. Chunks that were swapped
        // or read twice would change the digest, whereas swapping chunks of one repeated letter
        // would go unnoticed.
        for (size_t i = 0; i < size; ++i)
            block[i] = (char) (i % 251);

        return block;
    }

    struct KnownDigest
    {
        // Used only in failure messages.
        const char* name;
        juce::MemoryBlock contents;
        const char* sha256;
    };

    std::vector<KnownDigest> knownDigests()
    {
        return {
            { "empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
            { "abc", juce::MemoryBlock ("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
            { "a million times a", repeated ('a', 1000000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
            { "5 MiB", pattern (5 * 1024 * 1024), "16b632f11cf950dda67dc4c184a3f9e0aa1ffa4c18927bb8977e7da97ca25bca" },
            { "5 MiB and one byte", pattern (5 * 1024 * 1024 + 1), "576501ba11460009a23f6fa18eab364e1df7dfa74fa3d678f40587e3437c9799" },
        };
    }
}

TEST_F (FileDigestTest, BothImplementationsGiveTheKnownDigests)
{
    // The sizes cover a file that ends exactly on a chunk boundary and files that end inside a chunk.
    static_assert ((5 * 1024 * 1024) % fileChunkSize == 0);
    // If the chunk size changes so that these sizes no longer cover both cases, the build stops
    // instead of the test quietly losing coverage.
    static_assert (1000000 % fileChunkSize != 0);

    // The vector is a temporary, but the range-based loop keeps it alive until the last round.
    for (auto& known : knownDigests())
    {
        auto file = fileWith (known.contents);

        EXPECT_EQ (fileDigest (file), known.sha256) << known.name;
        EXPECT_EQ (portableFileDigest (file), known.sha256) << known.name;
        EXPECT_TRUE (fileDigestMatches (file, known.sha256)) << known.name;
        // Digests are compared as exact text in lower case, so the same value in upper case is
        // refused.
        EXPECT_FALSE (fileDigestMatches (file, juce::String (known.sha256).toUpperCase())) << known.name;
    }
}

TEST_F (FileDigestTest, BothImplementationsAgreeOnFilesOfEverySizeAroundAChunk)
{
    // The last size leaves 63 bytes after two full chunks, one short of SHA-256's block of 64.
    for (auto size : { fileChunkSize - 1, fileChunkSize, fileChunkSize + 1, 2 * fileChunkSize + 63 })
    {
        auto file = fileWith (pattern ((size_t) size));
        auto digest = fileDigest (file);

        // Without this, two implementations that both failed and returned an empty string would
        // count as agreeing.
        EXPECT_EQ (digest.length(), 64) << size;
        EXPECT_EQ (digest, portableFileDigest (file)) << size;
    }
}

TEST_F (FileDigestTest, AFileThatCannotBeReadHasNoDigestAndMatchesNothing)
{
    // The digest of no bytes at all. Code that ignored a failed read and hashed nothing would
    // produce it, and the file would wrongly match.
    const auto emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

    // A missing file cannot be opened; a folder can be opened but not read.
    for (auto& unreadable : { folder.getChildFile ("missing"), folder })
    {
        EXPECT_EQ (fileDigest (unreadable), "") << unreadable.getFullPathName();
        EXPECT_EQ (portableFileDigest (unreadable), "") << unreadable.getFullPathName();
        EXPECT_FALSE (fileDigestMatches (unreadable, emptyDigest)) << unreadable.getFullPathName();
        // Both sides are empty here, so a plain comparison of strings would say yes; the failed
        // read has to be refused first.
        EXPECT_FALSE (fileDigestMatches (unreadable, "")) << unreadable.getFullPathName();
    }
}

TEST_F (FileDigestTest, ManyFilesMatchOnlyWhenEveryOneMatches)
{
    // Files, digests and known values share one index, which the loop below relies on.
    auto known = knownDigests();
    juce::Array<juce::File> files;
    juce::StringArray digests;

    for (auto& k : known)
    {
        files.add (fileWith (k.contents));
        digests.add (k.sha256);
    }

    EXPECT_TRUE (fileDigestsMatch (files, digests));
    // Two empty lists match, as there is no pair that differs.
    EXPECT_TRUE (fileDigestsMatch ({}, {}));

    // Spoils one position at a time and leaves the others right, so a check that skipped any
    // position would be caught.
    for (int i = 0; i < files.size(); ++i)
    {
        auto wrong = digests;
        // Takes the next file's digest, a real one but wrong here; with five files, position 4
        // wraps round to 0.
        wrong.set (i, digests[(i + 1) % digests.size()]);
        EXPECT_FALSE (fileDigestsMatch (files, wrong)) << known[(size_t) i].name;

        auto unreadable = files;
        unreadable.set (i, folder.getChildFile ("missing"));
        EXPECT_FALSE (fileDigestsMatch (unreadable, digests)) << known[(size_t) i].name;
    }

    // The remaining pairs all match, so only the difference in length can cause the refusal.
    auto fewer = digests;
    fewer.remove (fewer.size() - 1);
    EXPECT_FALSE (fileDigestsMatch (files, fewer));
}
