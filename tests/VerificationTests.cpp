#include "TestSupport.h"

#include "engine/front/EmbeddedPayload.h"
#include "engine/operations/Installation.h"
#include "engine/common/ResultCodes.h"
#include "engine/operations/Verification.h"
#include "engine/common/RunLog.h"
#include "engine/request/CommandLine.h"
#include "engine/transaction/EntryIdentity.h"

#include <gtest/gtest.h>

using namespace testSupport;

// The archive is checked by the installation's own rules in a private temporary folder, which goes
// whatever the outcome.
TEST (Verification, refusesAnArchiveThatAnInstallationRefusesAndLeavesNoTemporaryFolder)
{
    ThrowawayHome home;
    const juce::String notAnArchive ("PK not a ZIP archive at all");

    const auto refused = nativeInstaller::verifyInstallation ({ notAnArchive.toRawUTF8(), (size_t) notAnArchive.getNumBytesAsUTF8() },
                                                              home.vst3Folder(), nativeInstaller::installationLockPatience);
    ASSERT_TRUE (failureOf (refused).has_value());
    EXPECT_EQ (failureOf (refused)->step, nativeInstaller::VerificationStep::archiveRefused);
    EXPECT_TRUE (listTree (home.temporary()).isEmpty());

    const auto archive = nativeInstaller::embeddedArchive();
    ASSERT_TRUE (nativeInstaller::installArchive (archive.data, archive.size, home.vst3Folder(), false,
                                                  nativeInstaller::installationLockPatience));

    const auto findings = nativeInstaller::verifyInstallation (archive, home.vst3Folder(), nativeInstaller::installationLockPatience);
    ASSERT_TRUE (findings);
    EXPECT_TRUE (findings->isEmpty());
    EXPECT_TRUE (listTree (home.temporary()).isEmpty());
}

// A finding is one line whatever the path's bytes: control characters and bytes that are not UTF-8 are
// escaped, and so is the backslash that escapes them.
TEST (Verification, escapesWhatWouldNotBeOneLineOfUtf8)
{
    using nativeInstaller::escapedPath;

    EXPECT_EQ (escapedPath ("/Users/me/VST3/Solar Canyon.vst3"), "/Users/me/VST3/Solar Canyon.vst3");
    EXPECT_EQ (escapedPath ("/a\nb"), "/a\\nb");
    EXPECT_EQ (escapedPath ("/a\tb\rc"), "/a\\tb\\rc");
    // Doubling the backslash keeps a real backslash and n apart from the escaped line break two
    // lines up.
    EXPECT_EQ (escapedPath ("/a\\nb"), "/a\\\\nb");
    // The literal is split because a hex escape would otherwise swallow the b as another digit.
    EXPECT_EQ (escapedPath ("/a\xff" "b"), "/a\\xFFb");
    // The length is given because a plain literal would end at the zero byte.
    EXPECT_EQ (escapedPath (std::string ("/a\0b", 4)), "/a\\x00b");
    EXPECT_EQ (escapedPath ("/a\x1b[31m"), "/a\\x1B[31m");
    EXPECT_EQ (escapedPath ("/a\x7f"), "/a\\x7F");
    EXPECT_EQ (escapedPath ("/a\xc2\x85" "b"), "/a\\xC2\\x85b") << "U+0085, a line break of its own";
    // Well-formed, printable UTF-8 passes unchanged.
    EXPECT_EQ (escapedPath ("/caf\xc3\xa9"), juce::String::fromUTF8 ("/caf\xc3\xa9"));
    EXPECT_EQ (escapedPath ("/\xe2\x80\x99"), juce::String::fromUTF8 ("/\xe2\x80\x99"));
    EXPECT_EQ (escapedPath ("/\xc0\xaf"), "/\\xC0\\xAF") << "an overlong slash";
    EXPECT_EQ (escapedPath ("/\xed\xa0\x80"), "/\\xED\\xA0\\x80") << "a surrogate";
    EXPECT_EQ (escapedPath ("/\xe2\x80"), "/\\xE2\\x80") << "a sequence cut short";
}

// Every "<word> <path>" line, printed or logged, whatever part of the engine tells it, escapes its path by
// the same rule: what the transaction keeps reaches the log as one line.
TEST (PathLine, namesEveryPathByTheOneRule)
{
    using nativeInstaller::pathLine;

    EXPECT_EQ (pathLine ("kept", juce::File ("/Users/me/VST3/My Preset")), "kept /Users/me/VST3/My Preset");
    EXPECT_EQ (pathLine ("replaced", juce::File ("/a\nb")), "replaced /a\\nb");
    EXPECT_EQ (pathLine ("missing", std::string ("/a\xff" "b")), "missing /a\\xFFb");
    EXPECT_EQ (pathLine ("left", juce::File ("/a\\b")), "left /a\\\\b");

    ThrowawayHome home;
    const auto logFile = home.temporary().getSiblingFile ("keep.log");

    {
        const nativeInstaller::RunLog log { logFile };
        nativeInstaller::keep (juce::File ("/a\nb\tc"));
    }

    juce::StringArray lines;
    logFile.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith (" s  kept /a\\nb\\tc")) << lines[0];
}
