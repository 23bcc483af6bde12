#include "engine/Backend.h"

#include "engine/FolderText.h"
#include "engine/Installation.h"
#include "engine/ResultCodes.h"

#include <InstallerData.h>

juce::String vst3FolderArgument (const juce::String& arguments)
{
    juce::String folder;

    for (auto& token : juce::StringArray::fromTokens (arguments, " \t\r\n", "\""))
    {
        auto unquoted = token.unquoted();

        if (unquoted.startsWith ("/VST3DIR="))
            folder = unquoted.fromFirstOccurrenceOf ("=", false, false).unquoted();
    }

    return folder;
}

int backend (const juce::String& arguments)
{
    if (! arguments.contains ("/ACCEPTLICENSE"))
        return resultNotAccepted;

    const auto folder = nativeInstaller::folderFromText (vst3FolderArgument (arguments));

    if (! folder)
        return resultFailed;

    return nativeInstaller::install (*folder);
}

namespace nativeInstaller
{
    int install (const juce::File& vst3Folder)
    {
        return installArchive (InstallerData::backend_exe, (size_t) InstallerData::backend_exeSize, vst3Folder);
    }
}
