/*
 * Turns a command line's text into a Request. The text is split once into tokens, and the mode is
 * chosen from them first, because the all-users flag and the list of tokens not understood depend
 * on it. Nothing is reported here: a refused combination becomes a mode of its own, and stray
 * tokens are handed back in the request.
 */
#include "engine/request/CommandLine.h"

namespace nativeInstaller
{
    namespace
    {
        constexpr auto vst3FolderSwitch = "/VST3DIR=";
        constexpr auto logFileSwitch = "/LOG=";
        constexpr auto snapshotsSwitch = "--snapshots=";

        struct Tokens
        {
            juce::StringArray all;

            // Compares whole tokens with their quotes still on, so a "/S" typed inside double
            // quotes does not count.
            bool has (const char* modeSwitch) const
            {
                return all.contains (modeSwitch, true);
            }

            // The values of a switch that begins a token, in order; the quotes that the framework puts
            // around a whole argument, or the user around the value, are removed.
            juce::StringArray valuesOf (const char* valueSwitch) const
            {
                juce::StringArray values;

                // Each unquoted() drops a quote at either end independently. The token
                // /VST3DIR="/a b" first loses its closing quote and then, once cut after the "=",
                // its opening one, which leaves /a b.
                for (auto& token : all)
                    if (const auto unquoted = token.unquoted(); unquoted.startsWith (valueSwitch))
                        values.add (unquoted.fromFirstOccurrenceOf ("=", false, false).unquoted());

                return values;
            }
        };

        Mode modeOf (const Tokens& tokens)
        {
            // The order of the tests decides between modes: "/STATUS /S" is a status request, not
            // a silent installation.
            if (tokens.has ("/STATUS"))
                return Mode::status;

            if (tokens.has ("/VERIFY"))
                return Mode::verify;

            if (tokens.has ("/UNINSTALL"))
                return tokens.has ("/S") ? Mode::silentUninstall : Mode::refusedUninstall;

            if (tokens.has ("/S"))
                return tokens.has ("/ACCEPTLICENSE") ? Mode::silentInstall : Mode::refusedSilent;

            return tokens.valuesOf (snapshotsSwitch).isEmpty() ? Mode::interactive : Mode::snapshots;
        }

        struct TakenSwitches
        {
            juce::StringArray modeSwitches;
            // Every mode with a list takes these two as well, since the initialisers in
            // switchesTakenBy fill only modeSwitches.
            juce::StringArray valueSwitches { vst3FolderSwitch, logFileSwitch };

            bool takes (const juce::String& token) const
            {
                if (modeSwitches.contains (token, true))
                    return true;

                const auto unquoted = token.unquoted();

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
                    return TakenSwitches { { "/STATUS", "/ALLUSERS", "/UPDATE" } };

                case Mode::verify:
                    return TakenSwitches { { "/VERIFY", "/ALLUSERS", "/UPDATE" } };

                case Mode::silentUninstall:
                case Mode::refusedUninstall:
                    return TakenSwitches { { "/UNINSTALL", "/S", "/ALLUSERS", "/UPDATE" } };

                case Mode::silentInstall:
                case Mode::refusedSilent:
                case Mode::snapshots:
                case Mode::interactive:
                    break;
            }

            // No list means that no token is checked, unlike an empty list, under which only the
            // value switches would pass.
            return std::nullopt;
        }

        juce::StringArray tokensNotTaken (const Tokens& tokens, Mode mode)
        {
            juce::StringArray notTaken;

            // Separators in a row produce empty tokens, which are skipped rather than reported.
            if (const auto taken = switchesTakenBy (mode))
                for (auto& token : tokens.all)
                    if (token.isNotEmpty() && ! taken->takes (token))
                        notTaken.add (token);

            return notTaken;
        }
    }

    Request readCommandLine (const juce::String& text)
    {
        const Tokens tokens { juce::StringArray::fromTokens (text, " \t\r\n", "\"") };

        Request request;
        request.mode = modeOf (tokens);
        request.update = tokens.has ("/UPDATE");
        request.licenceAccepted = text.contains ("/ACCEPTLICENSE");
        request.allowDowngrade = tokens.all.contains ("/ALLOWDOWNGRADE");
        request.allUsers = request.mode != Mode::interactive && request.mode != Mode::snapshots && tokens.has ("/ALLUSERS");

        // An empty value still sets the optional, so "/VST3DIR=" with nothing after it can be told
        // from a missing switch.
        if (const auto folders = tokens.valuesOf (vst3FolderSwitch); ! folders.isEmpty())
            request.vst3Folder = folders.strings.getLast();

        // Without a match, getLast() and [0] both give an empty string, so neither needs a test
        // first.
        request.logFile = tokens.valuesOf (logFileSwitch).strings.getLast();
        request.snapshotFolder = tokens.valuesOf (snapshotsSwitch)[0];
        request.notUnderstood = tokensNotTaken (tokens, request.mode);
        return request;
    }

    juce::File logFileFrom (const juce::String& text)
    {
        if (text.isEmpty())
            return {};

        // juce::File expects an absolute path, so a relative text must not reach its constructor
        // directly.
        return juce::File::isAbsolutePath (text) ? juce::File (text)
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }
}
