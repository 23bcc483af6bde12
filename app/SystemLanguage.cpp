#include "app/SystemLanguage.h"

#include <cstdlib>

namespace nativeInstaller
{
   #if ! JUCE_MAC
    namespace
    {
        // The language part of a POSIX locale name, language[_territory][.codeset][@modifier];
        // the portable locales "C" and "POSIX" name no language.
        juce::String languageOfLocale (const juce::String& locale)
        {
            const auto language = locale.initialSectionNotContaining ("_.@");
            return language == "C" || language == "POSIX" ? juce::String() : language;
        }

        // The locale that decides the language of messages, in POSIX order of precedence.
        juce::String messagesLocale()
        {
            for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
                if (auto* value = std::getenv (name); value != nullptr && *value != 0)
                    return juce::String::fromUTF8 (value);

            return {};
        }
    }
   #endif

    juce::String userLanguageCode()
    {
       #if JUCE_MAC
        return juce::SystemStats::getUserLanguage();
       #else
        // JUCE reports a language name here rather than a code, so the code is read from the locale settings.
        return languageOfLocale (messagesLocale());
       #endif
    }

    Language languageForCode (const juce::String& code)
    {
        const auto lowerCase = code.toLowerCase();

        if (lowerCase.startsWith ("pl"))
            return Language::polish;

        if (lowerCase.startsWith ("fr"))
            return Language::french;

        return Language::english;
    }
}
