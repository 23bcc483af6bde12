#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The command-line reader: every mode's arguments, read once into one Request.
namespace nativeInstaller
{
    enum class Mode
    {
        help,               // "--help": print the usage
        version,            // "--version": print the installer's and the payload's versions
        status,             // "/STATUS": tell what is installed, as one JSON object
        verify,             // "/VERIFY": check the installation against the payload, print the findings
        silentUninstall,    // "/UNINSTALL" and "/S": remove the installation without a window
        refusedUninstall,   // "/UNINSTALL" alone: remove nothing, exit with 2
        silentInstall,      // "/S" and "/ACCEPTLICENSE": install without a window, exit with the result code
        refusedSilent,      // "/S" alone: install nothing, exit with 2
        snapshots,          // "--snapshots=<folder>": render every page to PNG and exit with the verdict
        interactive         // the wizard
    };

    // How long a run waits for another installation of the same user to end before it gives up, having
    // touched nothing.
    inline const auto installationLockPatience = juce::RelativeTime::seconds (10);

    // What a command line asks for. Every mode, the backend's text and the wizard's included, is read by
    // readArguments and by no other code.
    struct Request
    {
        Mode mode = Mode::interactive;
        bool update = false;                      // the wizard is worded for an update
        bool licenceAccepted = false;             // "/ACCEPTLICENSE" stands as a whole token, in capitals
        bool allowDowngrade = false;              // "/ALLOWDOWNGRADE": a newer installed version may be replaced
        bool allUsers = false;                    // "/ALLUSERS": the installation for every user of the computer
        std::optional<juce::String> vst3Folder;   // the folder text of the last "/VST3DIR=", if there is one
        juce::String logFile;                     // the file text of the last "/LOG=", empty without one
        juce::String snapshotFolder;              // the folder text of the first "--snapshots="

        // No switch sets it: a user's run waits the full patience, and a test gives a shorter one.
        juce::RelativeTime lockPatience = installationLockPatience;

        // The tokens that the mode does not take, in order: empty for the wizard and the snapshots, which
        // ignore what they do not know.
        juce::StringArray notUnderstood;
    };

    // The rules, one a switch, for the arguments as the system gives them: each argument is one token,
    // whatever it holds. Empty arguments are passed over.
    //  - "--help" and then "--version", as whole tokens in that letter case, come before everything else,
    //    which they ignore.
    //  - "/STATUS", "/VERIFY", "/UNINSTALL", "/S", "/ACCEPTLICENSE", "/UPDATE" and "/ALLUSERS" count when
    //    they stand as whole tokens in any letter case. "/STATUS" comes before "/VERIFY", which comes
    //    before "/UNINSTALL", and all three before "/S": the mode chosen so refuses the other ones' switches.
    //    The wizard and the snapshots ignore "/ALLUSERS".
    //  - The licence counts as accepted only where "/ACCEPTLICENSE" is a whole token written in capitals.
    //  - "/ALLOWDOWNGRADE" counts only as a whole token written in capitals.
    //  - "/VST3DIR=" and "/LOG=" begin a token in capitals; the last one wins; the value is what follows
    //    the first "=". A value in a pair of quotes of its own, or a whole token in a pair of quotes, means
    //    the text inside them.
    //  - "--snapshots=" begins a token in that letter case; the first one wins. The silent installation
    //    takes it and does not look at it.
    //  - Every silent mode takes only its own switches; any other token, and a switch in another letter
    //    case than its own, is not understood.
    Request readArguments (const juce::StringArray& arguments);

    // A command line given as one text, as callers of the backend write it: split into tokens at spaces,
    // tabs and line breaks, where a stretch in double quotes is not split and keeps its quotes; then read
    // as readArguments reads its arguments.
    Request readCommandLine (const juce::String& text);

    // What "--help" prints: every mode's command line, one a line, and where the rest is told.
    juce::String usageText();

    // The file that a "/LOG=" text names: relative to the working folder, as a shell user expects; no
    // file for an empty text.
    juce::File logFileFrom (const juce::String& text);
}
