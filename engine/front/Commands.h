#pragma once

#include "engine/common/Outcome.h"
#include "engine/common/Progress.h"
#include "engine/request/CommandLine.h"

// The engine's front door: each mode, from what the command line asks for to one Outcome. Every mode
// writes the log that "/LOG=" names in one format, a line a step, ending "result: <code> <reason>".
namespace nativeInstaller
{
    // One installation as the request asks for it: refused with 2 without the licence accepted or with a
    // token that the installation does not take; into the folder of "/VST3DIR=". Reports its progress
    // where one is given.
    Outcome installFrom (const Request& request, Progress* progress = nullptr);

    // The same installation from an argument text in command-line form, read as readCommandLine reads it.
    Outcome installFromArguments (const juce::String& arguments, Progress* progress = nullptr);

    // The same installation, with only its result code (ResultCodes.h).
    int backend (const juce::String& arguments);

    // The mode that the request asks for, run to its end without a window: the installation, the
    // status, the verification, the removal, or their refusals; the usage and the versions; the wizard
    // and the snapshots, which are refused where no display can be had. Status, verification and removal
    // take the folder named by "/VST3DIR=", the record's or the default VST3 folder without one, and
    // refuse a command line that holds a token they do not understand, or a folder text they cannot take,
    // with 2. With "/ALLUSERS" each acts on the installation for every user, and refuses a run that is not
    // root's with 2.
    Outcome runSilentMode (const Request& request);
}
