#pragma once

#include "engine/common/Outcome.h"
#include "engine/common/Progress.h"
#include "engine/request/CommandLine.h"

// The engine's front door: each mode, from what the command line asks for to one Outcome. Every mode
// writes the log that "/LOG=" names in one format, a line a step, ending "result: <code> <reason>".
namespace nativeInstaller
{
    // One installation from an argument text in command-line form, read by the installation's lenient
    // rules: "/ACCEPTLICENSE" and "/VST3DIR=" as written, the last "/VST3DIR=" wins, other tokens are
    // ignored. Reports its progress where one is given.
    Outcome installFromArguments (const juce::String& arguments, Progress* progress = nullptr);

    // The same installation, with only its result code (ResultCodes.h).
    int backend (const juce::String& arguments);

    // The silent mode that the request asks for, run to its end: the installation (from the whole
    // command line, as the backend takes it), the status, the verification, the removal, or their
    // refusals. Status, verification and removal take the folder named by "/VST3DIR=", the record's or
    // the default VST3 folder without one, and refuse a command line that holds a token they do not
    // understand, with 2. With "/ALLUSERS" each acts on the installation for every user, and refuses a
    // run that is not root's with 2.
    Outcome runSilentMode (const Request& request, const juce::String& commandLine);
}
