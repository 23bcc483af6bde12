#include "FolderChecks.h"
#include "TestSupport.h"

#include <Payload.h>

#include <gtest/gtest.h>

// Every input in tests/fuzz/regressions once broke the payload reader under the archive fuzzer. Read by
// the installer's own build, each must be refused, with nothing written outside the extraction folder and
// no symbolic link inside it.
TEST (HostileArchive, fuzzRegressionsAreRefused)
{
    auto regressions = juce::File (TESTS_SOURCE_DIR).getChildFile ("fuzz/regressions")
                           .findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (regressions.isEmpty());

    for (auto& input : regressions)
    {
        testSupport::ThrowawayHome home;
        auto folder = home.temporary().getChildFile ("extracted");
        ASSERT_TRUE (folder.createDirectory().wasOk());

        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));

        EXPECT_FALSE (unpackArchive (bytes.getData(), bytes.getSize(), folder)) << input.getFileName();
        EXPECT_TRUE (testSupport::listTree (home.home()).isEmpty()) << input.getFileName();
        EXPECT_EQ (testSupport::listTree (home.temporary()), juce::StringArray ("extracted")) << input.getFileName();
        EXPECT_FALSE (holdsSymbolicLink (folder)) << input.getFileName();
    }
}
