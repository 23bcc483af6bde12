#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    enum class Mode
    {
        status,             // "/STATUS": tell what is installed, as one JSON object
        verify,             // "/VERIFY": check the installation against the payload, print the findings
        silentUninstall,    // "/UNINSTALL" and "/S": remove the installation without a window
        refusedUninstall,   // "/UNINSTALL" alone: remove nothing, exit with 2
        silentInstall,      // "/S" and "/ACCEPTLICENSE": install without a window, exit with the result code
        refusedSilent,      // "/S" alone: install nothing, exit with 2
        snapshots,          // "--snapshots=<folder>": render every page to PNG and exit with the verdict
        interactive         // the wizard
    };

    // What a command line asks for. Every mode, the backend's text and the wizard's included, is read by
    // readCommandLine and by no other code.
    struct Request
    {
        Mode mode = Mode::interactive;
        bool update = false;                      // the wizard is worded for an update
        bool licenceAccepted = false;             // "/ACCEPTLICENSE" stands in the text as written
        bool allowDowngrade = false;              // "/ALLOWDOWNGRADE": a newer installed version may be replaced
        bool allUsers = false;                    // "/ALLUSERS": the installation for every user of the computer
        std::optional<juce::String> vst3Folder;   // the folder text of the last "/VST3DIR=", if there is one
        juce::String logFile;                     // the file text of the last "/LOG=", empty without one
        juce::String snapshotFolder;              // the folder text of the first "--snapshots="

        // The tokens that the mode does not take, in order: empty for the installation, the wizard and the
        // snapshots, which ignore what they do not know.
        juce::StringArray notUnderstood;
    };

    // The rules, one a switch. Tokens are split as the framework quotes arguments (double quotes group
    // and stay in the token; single quotes do not group).
    //  - "/STATUS", "/VERIFY", "/UNINSTALL", "/S", "/ACCEPTLICENSE", "/UPDATE" and "/ALLUSERS" count when
    //    they stand as whole tokens in any letter case. "/STATUS" comes before "/VERIFY", which comes
    //    before "/UNINSTALL", and all three before "/S". The wizard and the snapshots ignore "/ALLUSERS".
    //  - The licence counts as accepted only where "/ACCEPTLICENSE" stands in the text as written.
    //  - "/ALLOWDOWNGRADE" counts only as a whole token written in capitals.
    //  - "/VST3DIR=" and "/LOG=" begin a token, quoted or not, in capitals; the last one wins; the value
    //    is what follows the first "=", its quotes removed.
    //  - "--snapshots=" begins a token in that letter case; the first one wins.
    //  - "/STATUS", "/VERIFY" and "/UNINSTALL" take only their own switches; any other token, and a switch of theirs
    //    in another letter case, is not understood.
    Request readCommandLine (const juce::String& text);

    // The file that a "/LOG=" text names: relative to the working folder, as a shell user expects; no
    // file for an empty text.
    juce::File logFileFrom (const juce::String& text);
}
