#include "engine/Backend.h"

#include "engine/FolderText.h"
#include "engine/Installation.h"
#include "engine/Payload.h"
#include "engine/ResultCodes.h"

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
        const auto archive = embeddedArchive();
        return installArchive (archive.data, archive.size, vst3Folder);
    }
}
