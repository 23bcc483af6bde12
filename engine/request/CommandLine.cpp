/*
 * Turns a command line into one Request and rejects nothing itself: tokens that the chosen mode
 * does not take are handed back in the Request for the caller to act on. A command line given as
 * text is first split into tokens; arguments from the system are tokens already. The mode is
 * chosen from the whole token list before the rest is filled in, because the all-users flag and
 * the list of tokens not understood both depend on it. The order of the tokens does not affect the
 * mode.
 */
#include "engine/request/CommandLine.h"

namespace nativeInstaller
{
    namespace
    {
        constexpr auto vst3FolderSwitch = "/VST3DIR=";
        constexpr auto logFileSwitch = "/LOG=";
        constexpr auto snapshotsSwitch = "--snapshots=";

        // The text inside a pair of quotes, double or single, around the whole text; the text itself
        // otherwise. A lone quote stays, so that the folder rule refuses it.
        juce::String withoutQuotePair (const juce::String& text)
        {
            // The length test keeps a text that is a single quote mark from pairing with itself; a
            // pair with nothing inside has length 2 and gives an empty text.
            const auto first = text[0];
            const auto isPair = text.length() >= 2 && (first == '"' || first == '\'') && text.getLastCharacter() == first;
            return isPair ? text.substring (1, text.length() - 1) : text;
        }

        // The two whole-token lookups compare a token as it stands, quotes included, so "/S" in
        // quotes selects no mode, while valuesOf looks inside the quotes.
        struct Tokens
        {
            juce::StringArray all;

            bool has (const char* modeSwitch) const
            {
                return all.contains (modeSwitch, true);
            }

            bool hasExactly (const char* modeSwitch) const
            {
                return all.contains (modeSwitch, false);
            }

            // The values of a switch that begins a token, in order, each without the quotes around the
            // whole token or around the value.
            juce::StringArray valuesOf (const char* valueSwitch) const
            {
                juce::StringArray values;

                // Quotes come off before the prefix test and again from the value, so "/LOG=a b"
                // and /LOG="a b" both give a b. The cut is at the switch's own "=", so /LOG=a=b
                // gives a=b.
                for (auto& token : all)
                    if (const auto unquoted = withoutQuotePair (token); unquoted.startsWith (valueSwitch))
                        values.add (withoutQuotePair (unquoted.fromFirstOccurrenceOf ("=", false, false)));

                return values;
            }
        };

        // The order of the tests is the precedence: "/S /STATUS" is a status run, and its "/S" is
        // then reported as not taken.
        Mode modeOf (const Tokens& tokens)
        {
            if (tokens.hasExactly ("--help"))
                return Mode::help;

            if (tokens.hasExactly ("--version"))
                return Mode::version;

            if (tokens.has ("/STATUS"))
                return Mode::status;

            if (tokens.has ("/VERIFY"))
                return Mode::verify;

            if (tokens.has ("/UNINSTALL"))
                return tokens.has ("/S") ? Mode::silentUninstall : Mode::refusedUninstall;

            // Any letter case of "/ACCEPTLICENSE" chooses the installing mode, but readArguments
            // sets licenceAccepted for capitals only. "/S /acceptlicense" therefore gives
            // silentInstall with licenceAccepted false: the mode alone does not show that the
            // licence was accepted.
            if (tokens.has ("/S"))
                return tokens.has ("/ACCEPTLICENSE") ? Mode::silentInstall : Mode::refusedSilent;

            // A bare "--snapshots=" counts too, since valuesOf returns one empty value for it.
            return tokens.valuesOf (snapshotsSwitch).isEmpty() ? Mode::interactive : Mode::snapshots;
        }

        struct TakenSwitches
        {
            juce::StringArray modeSwitches;                  // in any letter case
            juce::StringArray exactSwitches {};              // in capitals only
            // A mode that passes its own list replaces this default, so it has to repeat these two
            // switches, as the silent installation does.
            juce::StringArray valueSwitches { vst3FolderSwitch, logFileSwitch };

            bool takes (const juce::String& token) const
            {
                if (modeSwitches.contains (token, true) || exactSwitches.contains (token, false))
                    return true;

                const auto unquoted = withoutQuotePair (token);

                for (auto& valueSwitch : valueSwitches)
                    if (unquoted.startsWith (valueSwitch))
                        return true;

                return false;
            }
        };

        std::optional<TakenSwitches> switchesTakenBy (Mode mode)
        {
            switch (mode)
            {
                case Mode::status:
                    return TakenSwitches { { "/STATUS", "/ALLUSERS" } };

                case Mode::verify:
                    return TakenSwitches { { "/VERIFY", "/ALLUSERS" } };

                // A refused mode shares the list of the mode it falls short of, so only tokens
                // foreign to both are reported.
                case Mode::silentUninstall:
                case Mode::refusedUninstall:
                    return TakenSwitches { { "/UNINSTALL", "/S", "/ALLUSERS" } };

                case Mode::silentInstall:
                case Mode::refusedSilent:
                    return TakenSwitches { { "/S", "/ACCEPTLICENSE", "/UPDATE", "/ALLUSERS" },
                                           { "/ALLOWDOWNGRADE" },
                                           { vst3FolderSwitch, logFileSwitch, snapshotsSwitch } };

                case Mode::help:
                case Mode::version:
                case Mode::snapshots:
                case Mode::interactive:
                    break;
            }

            // No value means that the tokens are not checked at all, unlike an empty set, which
            // would report them.
            return std::nullopt;
        }

        juce::StringArray tokensNotTaken (const Tokens& tokens, Mode mode)
        {
            juce::StringArray notTaken;

            if (const auto taken = switchesTakenBy (mode))
                for (auto& token : tokens.all)
                    if (! taken->takes (token))
                        notTaken.add (token);

            return notTaken;
        }

        bool runsForEveryUser (Mode mode)
        {
            // Written as exclusions, so a mode added to the enum honours "/ALLUSERS" unless it is
            // named here.
            return mode != Mode::interactive && mode != Mode::snapshots && mode != Mode::help && mode != Mode::version;
        }
    }

    Request readArguments (const juce::StringArray& arguments)
    {
        Tokens tokens { arguments };
        // Only zero-length tokens go; one made of spaces stays, and a silent mode reports it.
        tokens.all.removeEmptyStrings (false);

        Request request;
        request.mode = modeOf (tokens);
        request.update = tokens.has ("/UPDATE");
        request.licenceAccepted = tokens.hasExactly ("/ACCEPTLICENSE");
        request.allowDowngrade = tokens.hasExactly ("/ALLOWDOWNGRADE");
        request.allUsers = runsForEveryUser (request.mode) && tokens.has ("/ALLUSERS");

        // The optional keeps a missing switch apart from "/VST3DIR=" with nothing after it, which
        // sets an empty text.
        if (const auto folders = tokens.valuesOf (vst3FolderSwitch); ! folders.isEmpty())
            request.vst3Folder = folders.strings.getLast();

        // On an empty list getLast and [0] both give an empty string, so a missing switch needs no
        // test here.
        request.logFile = tokens.valuesOf (logFileSwitch).strings.getLast();
        request.snapshotFolder = tokens.valuesOf (snapshotsSwitch)[0];
        request.notUnderstood = tokensNotTaken (tokens, request.mode);
        return request;
    }

    Request readCommandLine (const juce::String& text)
    {
        // Only double quotes hold a stretch together: /LOG='a b' is split into /LOG='a and b', and
        // neither piece has a pair of quotes to remove.
        return readArguments (juce::StringArray::fromTokens (text, " \t\r\n", "\""));
    }

    juce::String usageText()
    {
        // This text is not built from the switch tables above, so a change to them has to be
        // repeated here.
        return "Usage: installer [command line]\n"
               "  /S /ACCEPTLICENSE /VST3DIR=<folder> [/ALLUSERS] [/LOG=<file>] [/UPDATE] [/ALLOWDOWNGRADE]\n"
               "                       install without a window (0 installed, 2 refused, 3 failed)\n"
               "  /STATUS [/ALLUSERS] [/VST3DIR=<folder>] [/LOG=<file>]\n"
               "                       print what is installed as one JSON object (0 told, 2 refused, 3 could not tell)\n"
               "  /VERIFY [/ALLUSERS] [/VST3DIR=<folder>] [/LOG=<file>]\n"
               "                       check the installed files (0 whole, 1 findings, 2 refused, 3 could not check)\n"
               "  /UNINSTALL /S [/ALLUSERS] [/VST3DIR=<folder>] [/LOG=<file>]\n"
               "                       remove the installation (0 removed, 2 refused, 3 failed)\n"
               "  --snapshots=<folder> render every page to PNG previews (0 every check passed, 1 otherwise)\n"
               "  --version            print the installer's and the payload's versions\n"
               "  --help               print this text\n"
               "  (nothing)            the wizard\n"
               "Each argument is one token: pass a folder with spaces as one argument. Any token that a silent mode\n"
               "does not take is refused with 2, naming it. docs/command-line.md tells the rest.";
    }

    juce::File logFileFrom (const juce::String& text)
    {
        if (text.isEmpty())
            return {};

        // juce::File expects an absolute path, so a relative text is resolved against the working
        // folder first.
        return juce::File::isAbsolutePath (text) ? juce::File (text)
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }
}
