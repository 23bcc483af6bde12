#include "app/CommandLine.h"

CommandLine CommandLine::parse (const juce::String& commandLine)
{
    auto tokens = juce::StringArray::fromTokens (commandLine, " \n\r\t", "\"");

    CommandLine result;
    result.update = tokens.contains ("/UPDATE", true);

    if (tokens.contains ("/VERIFY", true))
    {
        result.mode = RunMode::verify;
        return result;
    }

    if (tokens.contains ("/UNINSTALL", true))
    {
        result.mode = tokens.contains ("/S", true) ? RunMode::silentUninstall : RunMode::refusedUninstall;
        return result;
    }

    if (tokens.contains ("/S", true))
    {
        result.mode = tokens.contains ("/ACCEPTLICENSE", true) ? RunMode::silentInstall : RunMode::refusedSilent;
        return result;
    }

    for (auto& token : tokens)
    {
        // The framework quotes an argument that holds a space as a whole, quotes and all.
        const auto unquoted = token.unquoted();

        if (unquoted.startsWith ("--snapshots="))
        {
            result.mode = RunMode::snapshots;
            result.snapshotFolder = unquoted.fromFirstOccurrenceOf ("=", false, false).unquoted();
            break;
        }
    }

    return result;
}
