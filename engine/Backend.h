#pragma once

#include <juce_core/juce_core.h>

// Runs one complete installation from an argument text in command-line form and returns its result code
// (ResultCodes.h): resultNotAccepted unless the text holds "/ACCEPTLICENSE", resultFailed for any failure.
// The VST3 folder comes from the last "/VST3DIR=" token, taken as folderFromText says or refused.
int backend (const juce::String& arguments);

// The folder text of the last "/VST3DIR=" token, quotes removed; empty when there is none.
juce::String vst3FolderArgument (const juce::String& arguments);

namespace nativeInstaller
{
    // Takes the installation lock, extracts and checks the payload in a private temporary folder, then
    // runs the file transaction into the given VST3 folder. Returns resultSuccess or resultFailed; the
    // temporary folder is removed on every way out.
    int install (const juce::File& vst3Folder);
}
