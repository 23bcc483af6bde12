#include "TestSupport.h"

#include "engine/operations/Installation.h"
#include "engine/common/ResultCodes.h"
#include "engine/operations/Verification.h"

#include <gtest/gtest.h>

using namespace testSupport;

// The archive is checked by the installation's own rules in a private temporary folder, which goes
// whatever the outcome.
TEST (Verification, refusesAnArchiveThatAnInstallationRefusesAndLeavesNoTemporaryFolder)
{
    ThrowawayHome home;
    const juce::String notAnArchive ("PK not a ZIP archive at all");

    const auto refused = nativeInstaller::verifyInstallation ({ notAnArchive.toRawUTF8(), (size_t) notAnArchive.getNumBytesAsUTF8() },
                                                              home.vst3Folder());
    ASSERT_TRUE (failureOf (refused).has_value());
    EXPECT_EQ (failureOf (refused)->step, nativeInstaller::VerificationStep::archiveRefused);
    EXPECT_TRUE (listTree (home.temporary()).isEmpty());

    const auto archive = nativeInstaller::embeddedArchive();
    ASSERT_EQ (nativeInstaller::installArchive (archive.data, archive.size, home.vst3Folder()).resultCode, nativeInstaller::resultSuccess);

    const auto findings = nativeInstaller::verifyInstallation (archive, home.vst3Folder());
    ASSERT_TRUE (findings);
    EXPECT_TRUE (findings->isEmpty());
    EXPECT_TRUE (listTree (home.temporary()).isEmpty());
}
