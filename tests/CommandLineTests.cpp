#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST (CommandLine, modeFollowsTheSwitches)
{
    struct Case { const char* commandLine; RunMode mode; bool update; const char* snapshotFolder; };

    const Case cases[] {
        { "",                                        RunMode::interactive,   false, "" },
        { "/S /ACCEPTLICENSE /VST3DIR=/a",           RunMode::silentInstall, false, "" },
        { "/s /acceptlicense",                       RunMode::silentInstall, false, "" },
        { "/S",                                      RunMode::refusedSilent, false, "" },
        { "/SILENT /ACCEPTLICENSE",                  RunMode::interactive,   false, "" },  // only the whole token counts
        { "/ACCEPTLICENSE",                          RunMode::interactive,   false, "" },
        { "/update",                                 RunMode::interactive,   true,  "" },
        { "/S /UPDATE",                              RunMode::refusedSilent, true,  "" },
        { "/UPDATEX",                                RunMode::interactive,   false, "" },
        { "--snapshots=/tmp/a",                      RunMode::snapshots,     false, "/tmp/a" },
        { "--snapshots=\"/tmp/with space\"",         RunMode::snapshots,     false, "/tmp/with space" },
        { "--snapshots=/first --snapshots=/second",  RunMode::snapshots,     false, "/first" },
        { "--SNAPSHOTS=/tmp/a",                      RunMode::interactive,   false, "" },
        { "/S /ACCEPTLICENSE --snapshots=/tmp/a",    RunMode::silentInstall, false, "" },
        { "/UPDATE --snapshots=/tmp/a",              RunMode::snapshots,     true,  "/tmp/a" },
        // An argument with a space arrives quoted as a whole.
        { "\"--snapshots=/tmp/with space\"",         RunMode::snapshots,     false, "/tmp/with space" },
        { "/UPDATE \"--snapshots=/a b\" --snapshots=/c", RunMode::snapshots,   true,  "/a b" },
        { "\"--SNAPSHOTS=/tmp/with space\"",         RunMode::interactive,   false, "" },
        { "/VERIFY",                                 RunMode::verify,           false, "" },
        { "/verify /VST3DIR=/a",                     RunMode::verify,           false, "" },
        { "/VERIFY /S /ACCEPTLICENSE",               RunMode::verify,           false, "" },
        { "/VERIFY /UNINSTALL /S",                   RunMode::verify,           false, "" },   // the mode that changes nothing
        { "/VERIFYX",                                RunMode::interactive,      false, "" },
        { "/UNINSTALL /S",                           RunMode::silentUninstall,  false, "" },
        { "/s /uninstall",                           RunMode::silentUninstall,  false, "" },
        { "/S /ACCEPTLICENSE /UNINSTALL",            RunMode::silentUninstall,  false, "" },
        { "/UNINSTALL",                              RunMode::refusedUninstall, false, "" },
        { "/UNINSTALL /ACCEPTLICENSE --snapshots=/a", RunMode::refusedUninstall, false, "" },
    };

    for (auto& c : cases)
    {
        auto parsed = CommandLine::parse (c.commandLine);
        EXPECT_EQ (parsed.mode, c.mode) << c.commandLine;
        EXPECT_EQ (parsed.update, c.update) << c.commandLine;
        EXPECT_EQ (parsed.snapshotFolder, juce::String (c.snapshotFolder)) << c.commandLine;
    }
}

TEST (CommandLine, logFileIsTheLastLogToken)
{
    struct Case { const char* commandLine; const char* logFile; };

    const Case cases[] {
        { "",                                         "" },
        { "/LOG=/tmp/a.log",                          "/tmp/a.log" },
        { "/LOG=\"/tmp/with space.log\"",             "/tmp/with space.log" },
        { "\"/LOG=/tmp/with space.log\"",             "/tmp/with space.log" },   // as the framework quotes it
        { "/LOG=/first.log /UPDATE /LOG=/second.log", "/second.log" },
        { "/log=/tmp/a.log",                          "" },
        { "/LOGFILE=/tmp/a.log",                      "" },
        { "/LOG=",                                    "" },
    };

    for (auto& c : cases)
    {
        const auto parsed = CommandLine::parse (c.commandLine);
        EXPECT_EQ (parsed.logFile, juce::String (c.logFile)) << c.commandLine;
        EXPECT_EQ (parsed.mode, RunMode::interactive) << c.commandLine;
    }
}
