#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // Runs one complete installation from an argument text in command-line form and returns its result code
    // (ResultCodes.h), as installFromArguments does.
    int backend (const juce::String& arguments);

    // The value of the last token of the argument text that starts with the switch ("/VST3DIR=", "/LOG="),
    // quotes removed; empty when there is none.
    juce::String lastSwitchValue (const juce::String& arguments, const juce::String& switchText);

    // The folder text of the last "/VST3DIR=" token, quotes removed; empty when there is none.
    juce::String vst3FolderArgument (const juce::String& arguments);
}
