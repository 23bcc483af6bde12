#include "FolderChecks.h"
#include "TestSupport.h"

#include "engine/payload/Extraction.h"

#include <gtest/gtest.h>

#include <map>

using namespace nativeInstaller;

namespace
{
    // The build has to define TESTS_SOURCE_DIR; it makes the inputs independent of the working
    // directory.
    const auto fuzzFolder = juce::File (TESTS_SOURCE_DIR).getChildFile ("fuzz");

    // Unpacks archive bytes inside a throwaway home and checks that a refusal wrote nothing outside the
    // extraction folder and no symbolic link inside it, and that it came from the data, not from a system
    // call. Yields the rule that refused the archive, or nothing when it was unpacked.
    std::optional<Refusal> unpackConfined (const juce::MemoryBlock& bytes, const juce::String& what)
    {
        testSupport::ThrowawayHome home;
        auto folder = home.temporary().getChildFile ("extracted");
        EXPECT_TRUE (folder.createDirectory().wasOk());

        auto result = unpackArchive ({ bytes.getData(), bytes.getSize() }, folder);

        if (! result)
        {
            EXPECT_TRUE (testSupport::listTree (home.home()).isEmpty()) << what;

            for (auto& path : testSupport::listTree (home.temporary()))
                EXPECT_TRUE (path == "extracted" || path.startsWith ("extracted/")) << what << ": " << path;

            EXPECT_FALSE (holdsSymbolicLink (folder)) << what;
            EXPECT_FALSE (result.failure().systemError) << what;
            return result.failure().refusal;
        }

        return std::nullopt;
    }

    using Expectations = std::map<juce::String, std::optional<Refusal>>;

    // Every file in the folder, by name without its extension, must be named by the expectations and get
    // the result they give: refused by that rule, or accepted when they give none.
    void expectRefusals (const juce::File& folder, const Expectations& expected)
    {
        auto inputs = folder.findChildFiles (juce::File::findFiles, false);
        ASSERT_EQ ((size_t) inputs.size(), expected.size());

        for (auto& input : inputs)
        {
            auto name = input.getFileNameWithoutExtension();
            auto rule = expected.find (name);
            ASSERT_NE (rule, expected.end()) << name << " has no expected result";

            juce::MemoryBlock bytes;
            ASSERT_TRUE (input.loadFileAsData (bytes));

            EXPECT_EQ (unpackConfined (bytes, name), rule->second) << name;
        }
    }
}

// Every input in tests/fuzz/regressions once broke the payload reader under the archive fuzzer.
TEST (HostileArchive, fuzzRegressionsAreRefused)
{
    // A file added to the regressions folder needs a row here under its name without the
    // extension, or the count fails.
    const Expectations expected {
        { "mutated-name-with-a-lead-byte", Refusal::entryNameDiffers },
        { "name-with-a-lead-byte-before-a-slash", Refusal::entryNameNotUtf8 },
    };

    expectRefusals (fuzzFolder.getChildFile ("regressions"), expected);
}

// The archives of tests/fuzz/archives.py: the valid one is accepted, each hostile one refused by the rule
// that it breaks.
TEST (HostileArchive, eachHandMadeCaseIsRefusedByTheRuleItBreaks)
{
    // Holds the script's output, so it has to live until expectRefusals has read the files. Each
    // archive is then unpacked in yet another home.
    testSupport::ThrowawayHome scratch;
    auto folder = scratch.temporary().getChildFile ("cases");
    juce::ChildProcess writer;
    // The arguments go in as a list, so spaces in the paths need no quoting.
    ASSERT_TRUE (writer.start (juce::StringArray { "python3", fuzzFolder.getChildFile ("archives.py").getFullPathName(),
                                                   folder.getFullPathName() }));
    // Reads until the script closes its output, and therefore comes before the exit code, which
    // means nothing while the script is still running. The text also explains a failure.
    auto output = writer.readAllProcessOutput();
    ASSERT_EQ (writer.getExitCode(), 0u) << output;

    // The valid archive guards against a reader that refuses everything. Several defects may share
    // one rule: a missing data descriptor and a shortened one both count as overlapping entries. A
    // defect may also meet an earlier rule than its name suggests, as "name-with-nul" is refused
    // because its names differ and not as an unsafe name.
    const Expectations expected {
        { "valid", std::nullopt },
        { "no-archive", Refusal::noEntries },
        { "directory-offset-past-end", Refusal::noEntries },
        { "directory-cut-short", Refusal::noEntries },
        { "directory-inside-file-data", Refusal::noEntries },
        { "one-entry", Refusal::tooFewEntries },

        { "bytes-after-end-record", Refusal::noEndOfCentralDirectory },
        { "end-record-on-another-disk", Refusal::spansSeveralDisks },
        { "directory-on-another-disk", Refusal::spansSeveralDisks },
        { "part-of-the-entries-on-this-disk", Refusal::spansSeveralDisks },
        { "entry-count-too-high", Refusal::entryCountDiffers },
        { "directory-size-wrong", Refusal::centralDirectoryMisplaced },
        { "central-header-without-signature", Refusal::noCentralDirectoryHeader },
        { "central-header-past-directory", Refusal::centralDirectoryHeaderOverruns },
        { "decoy-directory-with-another-name", Refusal::entryNameDiffers },
        { "name-with-nul", Refusal::entryNameDiffers },
        { "decoy-directory-with-another-size", Refusal::uncompressedSizeDiffers },
        { "encrypted-entry", Refusal::encryptedEntry },
        { "unsupported-compression-method", Refusal::unsupportedCompressionMethod },
        { "stored-sizes-differ", Refusal::storedSizesDiffer },
        { "local-header-without-signature", Refusal::noLocalFileHeader },
        { "compressed-size-past-end", Refusal::entryDataOverrunsDirectory },
        { "entries-sharing-data", Refusal::entriesOverlap },
        { "data-descriptor-missing", Refusal::entriesOverlap },
        { "data-descriptor-cut-short", Refusal::entriesOverlap },
        { "entry-count-short", Refusal::centralDirectoryHasUnreadBytes },

        { "name-breaks-off-inside-a-character", Refusal::entryNameNotUtf8 },
        { "name-with-a-lead-byte-before-a-slash", Refusal::entryNameNotUtf8 },
        { "zip-slip-parent", Refusal::unsafeEntryName },
        { "zip-slip-inside-item", Refusal::unsafeEntryName },
        { "zip-slip-backslash", Refusal::unsafeEntryName },
        { "absolute-path", Refusal::unsafeEntryName },
        { "drive-path", Refusal::unsafeEntryName },
        { "directory-entry", Refusal::unsafeEntryName },
        { "repeated-name", Refusal::repeatedEntry },
        { "declared-size-over-limit", Refusal::oversizedEntry },
        { "symbolic-link", Refusal::symbolicLinkEntry },
        { "file-through-symbolic-link", Refusal::symbolicLinkEntry },

        { "declared-size-too-small", Refusal::extractedSizeDiffers },
        { "declared-size-too-large", Refusal::extractedSizeDiffers },
        { "inflates-past-declared-size", Refusal::extractedSizeDiffers },
        { "sizes-lie-in-both-records", Refusal::extractedSizeDiffers },

        { "unlisted-file", Refusal::wrongFileCount },
        { "content-differs-from-digest", Refusal::digestMismatch },
    };

    // The script and the table have to change together: a new case without a row, or a row without
    // its case, fails the count.
    expectRefusals (folder, expected);
}
