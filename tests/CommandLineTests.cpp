/*
 * Checks how a command line becomes a request: its mode, the values of its switches and the tokens
 * it does not take. Four tests pass one string to readCommandLine(), which has to split it and
 * honour double quotes; the last passes separate arguments to readArguments(), where the system
 * has already done the splitting. Nothing is installed here, since reading only describes what was
 * asked for. Each test is a table of rows, and a failure prints the row's command line.
 */
#include "engine/request/CommandLine.h"

#include <gtest/gtest.h>

using nativeInstaller::Mode;
using nativeInstaller::readArguments;
using nativeInstaller::readCommandLine;

// The mode is chosen by precedence, not by position: help, version, status, verify and uninstall
// come before a silent installation, and that comes before snapshots. With none of them the wizard
// runs.
TEST (CommandLine, modeFollowsTheSwitches)
{
    // update and snapshotFolder are read apart from the mode, so a row can have them set while
    // another mode wins.
    struct Case { const char* commandLine; Mode mode; bool update; const char* snapshotFolder; };

    // Switches with a slash match in any letter case here, those with dashes only as written. "/s
    // /acceptlicense" therefore gives the silent mode, although the licence itself counts only in
    // capitals, as the next test shows. A bare "/S" or "/UNINSTALL" gets a refused mode of its own
    // and does not fall back to the wizard. Where "--snapshots=" is repeated the first folder
    // wins, unlike "/VST3DIR=" and "/LOG=", where the last does.
    const Case cases[] {
        { "",                                        Mode::interactive,   false, "" },
        { "/S /ACCEPTLICENSE /VST3DIR=/a",           Mode::silentInstall, false, "" },
        { "/s /acceptlicense",                       Mode::silentInstall, false, "" },
        { "/S",                                      Mode::refusedSilent, false, "" },
        { "/SILENT /ACCEPTLICENSE",                  Mode::interactive,   false, "" },  // only the whole token counts
        { "/ACCEPTLICENSE",                          Mode::interactive,   false, "" },
        { "/update",                                 Mode::interactive,   true,  "" },
        { "/S /UPDATE",                              Mode::refusedSilent, true,  "" },
        { "/UPDATEX",                                Mode::interactive,   false, "" },
        { "--snapshots=/tmp/a",                      Mode::snapshots,     false, "/tmp/a" },
        { "--snapshots=\"/tmp/with space\"",         Mode::snapshots,     false, "/tmp/with space" },
        { "--snapshots=/first --snapshots=/second",  Mode::snapshots,     false, "/first" },
        { "--SNAPSHOTS=/tmp/a",                      Mode::interactive,   false, "" },
        { "/S /ACCEPTLICENSE --snapshots=/tmp/a",    Mode::silentInstall, false, "/tmp/a" },
        { "/UPDATE --snapshots=/tmp/a",              Mode::snapshots,     true,  "/tmp/a" },
        // An argument with a space arrives quoted as a whole.
        { "\"--snapshots=/tmp/with space\"",         Mode::snapshots,     false, "/tmp/with space" },
        { "/UPDATE \"--snapshots=/a b\" --snapshots=/c", Mode::snapshots, true,  "/a b" },
        { "\"--SNAPSHOTS=/tmp/with space\"",         Mode::interactive,   false, "" },
        { "/VERIFY",                                 Mode::verify,           false, "" },
        { "/verify /VST3DIR=/a",                     Mode::verify,           false, "" },
        { "/VERIFY /UNINSTALL /S",                   Mode::verify,           false, "" },   // the mode that changes nothing
        { "/VERIFYX",                                Mode::interactive,      false, "" },
        { "/UNINSTALL /S",                           Mode::silentUninstall,  false, "" },
        { "/s /uninstall",                           Mode::silentUninstall,  false, "" },
        { "/S /ACCEPTLICENSE /UNINSTALL",            Mode::silentUninstall,  false, "" },
        { "/UNINSTALL",                              Mode::refusedUninstall, false, "" },
        { "/STATUS",                                 Mode::status,           false, "" },
        { "/status /ALLUSERS",                       Mode::status,           false, "" },
        { "/STATUS /VERIFY /UNINSTALL /S",           Mode::status,           false, "" },   // it changes least
        { "/STATUSX",                                Mode::interactive,      false, "" },
        { "/ALLUSERS",                               Mode::interactive,      false, "" },
        { "--help",                                  Mode::help,             false, "" },
        { "/S /ACCEPTLICENSE --help --version",      Mode::help,             false, "" },   // before everything
        { "/STATUS --version",                       Mode::version,          false, "" },
        { "--HELP",                                  Mode::interactive,      false, "" },
        { "-help --versions",                        Mode::interactive,      false, "" },
    };

    for (auto& c : cases)
    {
        const auto request = readCommandLine (c.commandLine);
        EXPECT_EQ (request.mode, c.mode) << c.commandLine;
        EXPECT_EQ (request.update, c.update) << c.commandLine;
        EXPECT_EQ (request.snapshotFolder, juce::String (c.snapshotFolder)) << c.commandLine;
    }
}

// The installation's own rules: the licence only as a whole token in capitals, the last "/VST3DIR=" as
// written, quoted as the framework or the user quotes it.
TEST (CommandLine, valuesFollowTheirSwitchesAsWritten)
{
    // folderGiven is kept apart from folder because "/VST3DIR=" with nothing after it is given and
    // empty, while a command line without the switch has no folder at all.
    struct Case { const char* commandLine; bool accepted; bool folderGiven; const char* folder; const char* logFile; };

    // A pair of double quotes may enclose the value or the whole token, and both yield the same
    // folder. A quote that is never closed stays in the value, so "/unclosed" keeps its leading
    // quote. Single quotes do not group, so '/with spaces/VST3' is cut at the space and leaves
    // "'/with". The licence is stricter than the values: even in quotes of its own it does not
    // count.
    const Case cases[] {
        { "/S /ACCEPTLICENSE",                                  true,  false, "",                  "" },
        { "/S /acceptlicense /VST3DIR=/a",                      false, true,  "/a",                "" },
        { "/S /VST3DIR=/x/ACCEPTLICENSE",                       false, true,  "/x/ACCEPTLICENSE",  "" },   // not inside a token
        { "/S /ACCEPTLICENSEX",                                 false, false, "",                  "" },
        { "/S \"/ACCEPTLICENSE\"",                              false, false, "",                  "" },
        { "/S /ACCEPTLICENSE /VST3DIR=",                        true,  true,  "",                  "" },   // given, and empty
        { "/S /ACCEPTLICENSE /VST3DIR=relative/path",           true,  true,  "relative/path",     "" },
        { "/S /ACCEPTLICENSE /vst3dir=/a/b",                    true,  false, "",                  "" },
        { "/VST3DIR=/first /VST3DIR=/second",                   false, true,  "/second",           "" },
        { "/VST3DIR=\"/with spaces/VST3\"",                     false, true,  "/with spaces/VST3", "" },
        { "\"/VST3DIR=/with spaces/VST3\"",                     false, true,  "/with spaces/VST3", "" },
        { "/VST3DIR='/with spaces/VST3'",                       false, true,  "'/with",            "" },   // single quotes do not group
        { "/VST3DIR=\"/unclosed",                               false, true,  "\"/unclosed",       "" },   // a lone quote stays
        { "/VST3DIR=/a=b/c",                                    false, true,  "/a=b/c",            "" },
        { "/S\t/ACCEPTLICENSE\n/VST3DIR=/tabs",                 true,  true,  "/tabs",             "" },
        { "/LOG=/tmp/a.log",                                    false, false, "",                  "/tmp/a.log" },
        { "/LOG=/first.log /UPDATE /LOG=/second.log",           false, false, "",                  "/second.log" },
        { "/LOG=\"/tmp/with space.log\"",                       false, false, "",                  "/tmp/with space.log" },
        { "\"/LOG=/tmp/with space.log\"",                       false, false, "",                  "/tmp/with space.log" },
        { "/log=/tmp/a.log /LOGFILE=/tmp/b.log",                false, false, "",                  "" },
    };

    for (auto& c : cases)
    {
        const auto request = readCommandLine (c.commandLine);
        EXPECT_EQ (request.licenceAccepted, c.accepted) << c.commandLine;
        // value_or() below turns a missing folder into an empty one, so this check alone tells the
        // two apart.
        EXPECT_EQ (request.vst3Folder.has_value(), c.folderGiven) << c.commandLine;
        EXPECT_EQ (request.vst3Folder.value_or (juce::String()), juce::String (c.folder)) << c.commandLine;
        EXPECT_EQ (request.logFile, juce::String (c.logFile)) << c.commandLine;
    }
}

// Every silent mode names every token it does not take; the wizard and the snapshots ignore them.
TEST (CommandLine, everySilentModeNamesWhatItDoesNotTake)
{
    // The expected tokens are joined by spaces, in the order they were typed.
    struct Case { const char* commandLine; const char* notUnderstood; };

    // What is taken depends on the mode: "/UPDATE" belongs to an installation and is named by
    // verify, status and uninstall, while "/ALLUSERS", "/VST3DIR=" and "/LOG=" are taken by all of
    // them. Tokens are named as written, quotes included. Letter case decides too: "/update" is
    // taken by an installation, but "/allowdowngrade" and "/vst3dir=" are not, so a misspelt
    // switch is reported instead of quietly dropped. "/VERIFY /VST3DIR=/a b" splits into three
    // tokens, and the "b" is left over.
    const Case cases[] {
        { "/VERIFY /VST3DIR=/a /LOG=/b",                          "" },
        { "/VERIFY /UPDATE",                                      "/UPDATE" },
        { "/verify \"/VST3DIR=/with space\"",                      "" },
        { "/VERIFY  /VST3DIR=/a",                                  "" },   // two separators in a row
        { "/VERIFY /vst3dir=/a",                                   "/vst3dir=/a" },
        { "/VERIFY /Log=/b",                                       "/Log=/b" },
        { "/VERIFY /VST3DIR=/a b",                                 "b" },  // a folder with a space, unquoted
        { "/VERIFY /S",                                            "/S" },
        { "/VERIFY --snapshots=/a",                                "--snapshots=/a" },
        { "/uninstall /s /vst3dir=\"/Volumes/Studio/VST3\"",      "/vst3dir=\"/Volumes/Studio/VST3\"" },
        { "/UNINSTALL /S /ACCEPTLICENSE /VST3DIR=/a",              "/ACCEPTLICENSE" },
        { "/UNINSTALL /VST3DIR=/a /x",                             "/x" },
        { "/UNINSTALL /S /VST3DIR=/a /LOG=/b",                     "" },
        { "/UNINSTALL /S /update",                                 "/update" },   // nothing to word
        { "/STATUS /ALLUSERS /VST3DIR=/a /LOG=/b",                 "" },
        { "/STATUS /UPDATE /ALLOWDOWNGRADE",                       "/UPDATE /ALLOWDOWNGRADE" },
        { "/STATUS /VERIFY",                                       "/VERIFY" },   // one mode a command line
        { "/STATUS /S",                                            "/S" },
        { "/STATUS /vst3dir=/a",                                   "/vst3dir=/a" },
        { "/STATUS /ALLUSER",                                      "/ALLUSER" },
        { "/VERIFY /allusers",                                     "" },
        { "/UNINSTALL /S /ALLUSERS",                               "" },
        { "/S /ACCEPTLICENSE /vst3dir=/a /whatever",               "/vst3dir=/a /whatever" },
        { "/S /ACCEPTLICENSE /VST3DIR=/My Plug-Ins/VST3",          "Plug-Ins/VST3" },   // a folder cut by a missing quote
        { "/s /ACCEPTLICENSE /UPDATE /update /ALLUSERS /ALLOWDOWNGRADE /VST3DIR=/a /LOG=/b", "" },
        { "/S /ACCEPTLICENSE /allowdowngrade",                     "/allowdowngrade" },
        { "/S /ACCEPTLICENSE --snapshots=/a /VST3DIR=/a",          "" },   // taken and not looked at
        { "/S /ACCEPTLICENSE --SNAPSHOTS=/a",                      "--SNAPSHOTS=/a" },
        { "/S /ACCEPTLICENSE /S /VST3DIR=/a /VST3DIR=/b",          "" },   // repeated: the last folder wins
        { "/S /ACCEPTLICENSE /VERIFYX",                            "/VERIFYX" },
        { "--snapshots=/a /whatever",                              "" },
        { "/U",                                                    "" },
    };

    // Wizard and snapshot rows expect an empty list, whatever else stands on their line.
    for (auto& c : cases)
        EXPECT_EQ (readCommandLine (c.commandLine).notUnderstood.joinIntoString (" "), juce::String (c.notUnderstood))
            << c.commandLine;
}

// "/ALLUSERS" names the installation for every user in every silent mode, in any letter case, and only
// as a whole token; the wizard and the snapshots install for the user who runs them.
TEST (CommandLine, allUsersCountsInTheSilentModesOnly)
{
    // Only the flag is compared; whether the request is accepted is a matter for the other tables.
    struct Case { const char* commandLine; bool allUsers; };

    // The refused modes count as silent, so "/S /ALLUSERS" and "/UNINSTALL /ALLUSERS" still carry
    // the flag. In "/VST3DIR=/ALLUSERS" the word is part of a value and has no effect.
    const Case cases[] {
        { "/S /ACCEPTLICENSE /ALLUSERS /VST3DIR=/a",   true },
        { "/S /ACCEPTLICENSE /allusers",               true },
        { "/S /ALLUSERS",                              true },    // refused for the licence, still for every user
        { "/VERIFY /ALLUSERS",                         true },
        { "/UNINSTALL /S /AllUsers",                   true },
        { "/UNINSTALL /ALLUSERS",                      true },
        { "/STATUS /ALLUSERS",                         true },
        { "/STATUS",                                   false },
        { "/S /ACCEPTLICENSE /ALLUSERSX",              false },
        { "/S /ACCEPTLICENSE /VST3DIR=/ALLUSERS",      false },
        { "/ALLUSERS",                                 false },   // the wizard
        { "/ALLUSERS --snapshots=/a",                  false },
    };

    // Without the switch the flag must be false as well, which the plain "/STATUS" row covers.
    for (auto& c : cases)
        EXPECT_EQ (readCommandLine (c.commandLine).allUsers, c.allUsers) << c.commandLine;
}

// The system's arguments are tokens as they stand: a space, a tab or a quote inside one never splits it,
// and a value in a pair of quotes of its own means the text inside them.
TEST (CommandLine, eachArgumentIsOneToken)
{
    // The arguments are a list, as a program receives them, so spaces inside one need no quoting.
    struct Case { juce::StringArray arguments; const char* folder; const char* logFile; const char* notUnderstood; };

    // Quotes that reach the program are part of the argument and are removed only as a pair round
    // the value or the whole argument. Single quotes work as such a pair here, though they do not
    // group in a command line given as one string. "/S /ACCEPTLICENSE" passed as one argument is
    // one unknown token and not two switches. A folder split by the shell keeps its first half,
    // "/Users/me/My", and the second half is reported. An empty argument is skipped without being
    // named.
    const Case cases[] {
        { { "/S", "/ACCEPTLICENSE", "/VST3DIR=/Users/me/My Plug-Ins/VST3" },   "/Users/me/My Plug-Ins/VST3", "", "" },
        { { "/S", "/ACCEPTLICENSE", "/VST3DIR=\"/Users/me/My Plug-Ins/VST3\"" }, "/Users/me/My Plug-Ins/VST3", "", "" },
        { { "/S", "/ACCEPTLICENSE", "\"/VST3DIR=/Users/me/My Plug-Ins/VST3\"" }, "/Users/me/My Plug-Ins/VST3", "", "" },
        { { "/S", "/ACCEPTLICENSE", "/VST3DIR='/a b'" },                        "/a b",                       "", "" },
        { { "/S", "/ACCEPTLICENSE", "/VST3DIR=/a", "/LOG=\"/l/SOLAR CANYON installer.log\"" },
                                                                                "/a", "/l/SOLAR CANYON installer.log", "" },
        { { "/S", "/ACCEPTLICENSE", "/VST3DIR=/a\tb c" },                       "/a\tb c",                    "", "" },
        { { "/S", "/ACCEPTLICENSE", "/VST3DIR=/Users/me/My", "Plug-Ins/VST3" }, "/Users/me/My",               "", "Plug-Ins/VST3" },
        { { "/S", "/ACCEPTLICENSE", "/S /ACCEPTLICENSE" },                      "",                           "", "/S /ACCEPTLICENSE" },
        { { "/S", "", "/ACCEPTLICENSE", "/VST3DIR=" },                          "",                           "", "" },
    };

    for (auto& c : cases)
    {
        const auto request = readArguments (c.arguments);
        // Joined with a bar, since the arguments themselves contain spaces and a failure must show
        // where each one ends.
        const auto shown = c.arguments.joinIntoString ("|");
        // Every row holds "/S" and "/ACCEPTLICENSE" as arguments of their own, so the mode stays
        // the same whatever the other arguments contain.
        EXPECT_EQ (request.mode, Mode::silentInstall) << shown;
        // Here a missing folder and an empty one compare alike; the table for single strings tells
        // them apart.
        EXPECT_EQ (request.vst3Folder.value_or (juce::String()), juce::String (c.folder)) << shown;
        EXPECT_EQ (request.logFile, juce::String (c.logFile)) << shown;
        // The bar also keeps one leftover token with a space in it distinct from two tokens.
        EXPECT_EQ (request.notUnderstood.joinIntoString ("|"), juce::String (c.notUnderstood)) << shown;
    }
}
