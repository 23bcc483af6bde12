/*
 * Checks how the user's language is found: userLanguageCode reads a code from the locale
 * variables, and languageForCode turns a code into one of three languages, with English for the
 * rest. The first test sets the variables through LocaleSettings and follows both steps; the
 * second feeds codes in directly.
 */
#include "app/SystemLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nativeInstaller;

namespace
{
    // Sets the three locale variables for the life of the object and puts the old ones back after.
    class LocaleSettings
    {
    public:
        // A null argument unsets its variable, which is not the same as setting it to an empty
        // text. The environment belongs to the whole process, so objects that overlap must end in
        // reverse order.
        LocaleSettings (const char* lcAll, const char* lcMessages, const char* lang)
        {
            for (auto i = 0; i < 3; ++i)
            {
                auto* old = std::getenv (names[i]);
                // Copied into a string, since the pointer from getenv may not survive the setenv
                // calls below.
                saved[i] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            }

            set (names[0], lcAll);
            set (names[1], lcMessages);
            set (names[2], lang);
        }

        ~LocaleSettings()
        {
            for (auto i = 0; i < 3; ++i)
                set (names[i], saved[i] ? saved[i]->c_str() : nullptr);
        }

    private:
        static void set (const char* name, const char* value)
        {
            if (value == nullptr)
                unsetenv (name);
            else
                setenv (name, value, 1);
        }

        const char* names[3] { "LC_ALL", "LC_MESSAGES", "LANG" };
        std::optional<std::string> saved[3];
    };
}

TEST (SystemLanguage, codeComesFromTheLocaleSettingsInPosixOrder)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; const char* code; Language language; };

    // The code keeps the case it was written in: "PL_pl" gives "PL", and only the choice of
    // language ignores case. "de_DE" gives "de", which falls back to English.
    const Case cases[] {
        { nullptr,       nullptr,       "pl_PL.UTF-8",  "pl", Language::polish },
        { nullptr,       nullptr,       "fr_FR.UTF-8",  "fr", Language::french },
        { nullptr,       nullptr,       "en_US.UTF-8",  "en", Language::english },
        { nullptr,       nullptr,       "de_DE",        "de", Language::english },
        { nullptr,       nullptr,       "fr",           "fr", Language::french },
        { nullptr,       nullptr,       "fr_CA@euro",   "fr", Language::french },
        { nullptr,       nullptr,       "PL_pl",        "PL", Language::polish },
        { nullptr,       nullptr,       "C",            "",   Language::english },
        { nullptr,       nullptr,       "C.UTF-8",      "",   Language::english },
        { nullptr,       nullptr,       "POSIX",        "",   Language::english },
        { nullptr,       nullptr,       nullptr,        "",   Language::english },
        { nullptr,       nullptr,       "",             "",   Language::english },
        { nullptr,       "fr_FR.UTF-8", "pl_PL.UTF-8",  "fr", Language::french },
        { "pl_PL.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8",  "pl", Language::polish },
        { "",            "",            "fr_FR.UTF-8",  "fr", Language::french },   // empty settings are passed over
        { "C",           nullptr,       "pl_PL.UTF-8",  "",   Language::english },  // a set LC_ALL decides, even as "C"
    };

    for (auto& c : cases)
    {
        // Lives for one pass of the loop, so each row starts from the original environment.
        const LocaleSettings settings (c.lcAll, c.lcMessages, c.lang);
        // An unset variable shows as "-" and an empty one as nothing, so that failures of the two
        // can be told apart.
        const auto description = juce::String (c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-")
                               + " " + (c.lang ? c.lang : "-");

        EXPECT_EQ (userLanguageCode(), juce::String (c.code)) << description;
        EXPECT_EQ (languageForCode (userLanguageCode()), c.language) << description;
    }
}

TEST (SystemLanguage, codeChoosesTheLanguageIgnoringCase)
{
    struct Case { const char* code; Language language; };

    // The first two letters decide: "french" starts with "fr" and gives French, while "Polish"
    // starts with "Po" and "p" is too short, so both give English.
    const Case cases[] {
        { "pl", Language::polish }, { "PL", Language::polish }, { "pl-PL", Language::polish }, { "fr", Language::french }, { "FR", Language::french },
        { "fr-CA", Language::french }, { "en", Language::english }, { "de", Language::english }, { "", Language::english }, { "p", Language::english },
        { "Polish", Language::english }, { "french", Language::french }, { "english", Language::english },
    };

    for (auto& c : cases)
        EXPECT_EQ (languageForCode (c.code), c.language) << c.code;
}
