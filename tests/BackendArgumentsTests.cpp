#include "engine/Backend.h"
#include "engine/ResultCodes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

TEST (BackendArguments, folderComesFromTheLastVst3DirToken)
{
    struct Case { const char* arguments; const char* folder; };

    const Case cases[] {
        { "/S /ACCEPTLICENSE",                                     "" },
        { "/S /ACCEPTLICENSE /VST3DIR=/a/b",                       "/a/b" },
        { "/S /ACCEPTLICENSE /VST3DIR=",                           "" },
        { "/S /ACCEPTLICENSE /VST3DIR=relative/path",              "relative/path" },
        { "/S /ACCEPTLICENSE /VST3DIR=~/VST3",                     "~/VST3" },
        { "/S /ACCEPTLICENSE /vst3dir=/a/b",                       "" },          // the key is case-sensitive
        { "/S /ACCEPTLICENSE /VST3DIR=/first /VST3DIR=/second",    "/second" },
        { "/S /ACCEPTLICENSE /VST3DIR=\"/with spaces/VST3\"",      "/with spaces/VST3" },
        { "/S /ACCEPTLICENSE \"/VST3DIR=/with spaces/VST3\"",      "/with spaces/VST3" },
        { "/S /ACCEPTLICENSE /VST3DIR='/with spaces/VST3'",        "/with" },     // single quotes do not group
        { "/S /ACCEPTLICENSE /VST3DIR=/a=b/c",                     "/a=b/c" },
        { "/S\t/ACCEPTLICENSE\n/VST3DIR=/tabs",                    "/tabs" },
    };

    for (auto& c : cases)
        EXPECT_EQ (vst3FolderArgument (c.arguments), juce::String (c.folder)) << "arguments: " << c.arguments;
}

TEST (BackendArguments, refusesWithoutTheMarkerOrAnAbsoluteFolderAndCreatesNothing)
{
    testSupport::ThrowawayHome home;

    struct Case { const char* arguments; int result; };

    const Case cases[] {
        { "/S /VST3DIR=/tmp/nowhere",                              resultNotAccepted },
        { "/S /acceptlicense /VST3DIR=/tmp/nowhere",               resultNotAccepted },
        { "/S /ACCEPTLICENSE",                                     resultFailed },
        { "/S /ACCEPTLICENSE /VST3DIR=",                           resultFailed },
        { "/S /ACCEPTLICENSE /VST3DIR=relative/VST3",              resultFailed },
        { "/S /ACCEPTLICENSE /vst3dir=/tmp/nowhere",               resultFailed },
    };

    for (auto& c : cases)
        EXPECT_EQ (backend (c.arguments), c.result) << "arguments: " << c.arguments;

    EXPECT_TRUE (testSupport::listTree (home.home()).isEmpty());
    EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
}

TEST (BackendArguments, tildeFolderIsTheHomeFolder)
{
    testSupport::ThrowawayHome home;

    EXPECT_EQ (backend ("/S /ACCEPTLICENSE /VST3DIR=~/Plug-Ins/VST3"), resultSuccess);
    EXPECT_TRUE (home.home().getChildFile ("Plug-Ins/VST3/Solar Canyon.vst3").isDirectory());
}
