/*
 * Runs the silent installation from whole command lines, in a throwaway home. One test goes
 * through requests that must be refused and checks the result code, the reason and the offending
 * text, then that the home and temporary folders are still empty. The other installs for real and
 * looks for the plug-in's bundle on disk.
 */
#include "engine/front/Commands.h"
#include "engine/common/ResultCodes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

TEST (BackendArguments, refusesWithoutTheMarkerOrAnAbsoluteFolderAndCreatesNothing)
{
    testSupport::ThrowawayHome home;

    // The text is the part of the command line the refusal quotes; it is empty where the reason
    // alone says enough.
    struct Case { const char* arguments; int result; Reason reason; const char* text; };

    // Rows with two problems show the order of the checks: a missing licence is reported even
    // where a folder is given. In "/tmp/My Plug-Ins" the unquoted space ends the folder at
    // "/tmp/My", and "Plug-Ins" is left as a token nobody takes.
    const Case cases[] {
        { "/S /VST3DIR=/tmp/nowhere",                              resultNotAccepted, Reason::notAccepted,       "" },
        { "/S /acceptlicense /VST3DIR=/tmp/nowhere",               resultNotAccepted, Reason::notAccepted,       "" },
        { "/S /ACCEPTLICENSE",                                     resultFailed,      Reason::noVst3Folder,      "" },
        { "/S /ACCEPTLICENSE /vst3dir=/tmp/nowhere",               resultNotAccepted, Reason::switchNotUnderstood, "/vst3dir=/tmp/nowhere" },
        { "/S /ACCEPTLICENSE /VST3DIR=/tmp/My Plug-Ins",           resultNotAccepted, Reason::switchNotUnderstood, "Plug-Ins" },
        { "/S /VST3DIR=/tmp/ACCEPTLICENSE",                        resultNotAccepted, Reason::notAccepted,       "" },
        { "/S /ACCEPTLICENSE /VST3DIR=",                           resultFailed,      Reason::folderTextRefused, "" },
        { "/S /ACCEPTLICENSE /VST3DIR=relative/VST3",              resultFailed,      Reason::folderTextRefused, "relative/VST3" },
    };

    for (auto& c : cases)
    {
        const auto outcome = installFromArguments (c.arguments);
        EXPECT_EQ (outcome.resultCode, c.result) << "arguments: " << c.arguments;
        EXPECT_EQ (outcome.reason, c.reason) << "arguments: " << c.arguments;
        EXPECT_EQ (outcome.text, juce::String (c.text)) << "arguments: " << c.arguments;
        EXPECT_EQ (backend (c.arguments), c.result) << "arguments: " << c.arguments;
    }

    EXPECT_TRUE (testSupport::listTree (home.home()).isEmpty());
    EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
}

TEST (BackendArguments, tildeFolderIsTheHomeFolder)
{
    testSupport::ThrowawayHome home;

    // No shell expands the "~" here, so the installer has to do it itself.
    EXPECT_EQ (backend ("/S /ACCEPTLICENSE /VST3DIR=~/Plug-Ins/VST3"), resultSuccess);
    EXPECT_TRUE (home.home().getChildFile ("Plug-Ins/VST3/Solar Canyon.vst3").isDirectory());
}
