#include "app/CommandLine.h"

CommandLine CommandLine::parse (const juce::String& commandLine)
{
    auto tokens = juce::StringArray::fromTokens (commandLine, " \n\r\t", "\"");

    CommandLine result;
    result.update = tokens.contains ("/UPDATE", true);

    // Quoted as the framework quotes an argument with a space, or around the file alone; the last one wins.
    for (auto& token : tokens)
        if (const auto unquoted = token.unquoted(); unquoted.startsWith ("/LOG="))
            result.logFile = unquoted.fromFirstOccurrenceOf ("=", false, false).unquoted();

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
