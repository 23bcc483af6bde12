/*
 * Reads switches out of an argument text by splitting it into tokens, and runs an installation
 * from the same text, keeping just the result code.
 */
#include "engine/Backend.h"

#include "engine/Installer.h"

namespace nativeInstaller
{
    juce::String lastSwitchValue (const juce::String& arguments, const juce::String& switchText)
    {
        juce::String value;

        for (auto& token : juce::StringArray::fromTokens (arguments, " \t\r\n", "\""))
        {
            // Both `"/LOG=/a b"` and `/LOG="/a b"` stay one token; this call and the one on the
            // value together strip either form to `/a b`.
            auto unquoted = token.unquoted();

            if (unquoted.startsWith (switchText))
                value = unquoted.fromFirstOccurrenceOf ("=", false, false).unquoted();
        }

        return value;
    }

    juce::String vst3FolderArgument (const juce::String& arguments)
    {
        return lastSwitchValue (arguments, "/VST3DIR=");
    }

    int backend (const juce::String& arguments)
    {
        return installFromArguments (arguments).resultCode;
    }
}
