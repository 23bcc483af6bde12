#include "Backend.h"

#include "ResultCodes.h"
#include "Transaction.h"

namespace
{
    bool isAbsoluteFolderText (const juce::String& folder)
    {
        return folder.startsWithChar ('/') || folder.startsWithChar ('~');
    }

    // Removes the extraction folder with everything in it when the installation is left, however. A second
    // pass takes what a passing failure of the first left behind.
    struct Cleanup
    {
        juce::File folder;

        ~Cleanup()
        {
            if (! folder.deleteRecursively (false))
                folder.deleteRecursively (false);
        }
    };
}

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

    auto folder = vst3FolderArgument (arguments);

    if (! isAbsoluteFolderText (folder))
        return resultFailed;

    return nativeInstaller::install (folder);
}

namespace nativeInstaller
{
    int install (const juce::String& vst3Folder)
    {
        auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

        auto workFolder = temporary.getChildFile ("KORVEL-Native-" + juce::Uuid().toString());
        Cleanup cleanup { workFolder };

        if (! workFolder.createDirectory())
            return resultFailed;

        auto files = unpackPayload (workFolder);

        if (! files)
            return resultFailed;

        if (! runTransaction ({ juce::File (vst3Folder), home, workFolder, *files }))
            return resultFailed;

        return resultSuccess;
    }
}
