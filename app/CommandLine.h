#pragma once

#include <juce_core/juce_core.h>

enum class RunMode
{
    verify,            // "/VERIFY": check the installation against the payload, print the findings
    silentUninstall,   // "/UNINSTALL" and "/S": remove the installation without a window
    refusedUninstall,  // "/UNINSTALL" alone: remove nothing, exit with 2
    silentInstall,     // "/S" and "/ACCEPTLICENSE": install without a window, exit with the result code
    refusedSilent,     // "/S" alone: install nothing, exit with 2
    snapshots,         // "--snapshots=<folder>": render every page to PNG and exit with the verdict
    interactive        // the wizard
};

// What the command line asks for. Tokens are split as the framework quotes them (double quotes group);
// "/VERIFY", "/UNINSTALL", "/S", "/ACCEPTLICENSE" and "/UPDATE" match whole tokens in any letter case,
// "--snapshots=" is a case-sensitive prefix of a token with its quotes removed, whose first occurrence
// wins, and "/LOG=" one whose last occurrence wins. "/VERIFY", which changes nothing, comes before
// "/UNINSTALL", and both before an installation.
struct CommandLine
{
    RunMode mode = RunMode::interactive;
    bool update = false;            // "/UPDATE": the wizard is worded for an update
    juce::String snapshotFolder;   // the text after "--snapshots=", quotes removed
    juce::String logFile;          // the text after "/LOG=", quotes removed: the wizard's installation log

    static CommandLine parse (const juce::String& commandLine);
};
