/*
 * Runs verification or removal on the folder named in the command line and turns the result into
 * an exit code.
 */
#include "app/Maintenance.h"

#include "engine/Backend.h"
#include "engine/FolderText.h"
#include "engine/PayloadLayout.h"
#include "engine/Removal.h"
#include "engine/ResultCodes.h"
#include "engine/Verification.h"

#include <cstdio>
#include <optional>

namespace
{
    constexpr int resultFindings = 1;

    // Keeps a missing folder text apart from a refused one: the first gives the default below the
    // home folder, the second an empty optional. Both callers answer that with resultFailed, so a
    // mistyped folder never falls back to the default one.
    std::optional<juce::File> vst3FolderFrom (const juce::String& arguments)
    {
        const auto text = vst3FolderArgument (arguments);

        if (text.isEmpty())
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (payloadLayout::defaultVst3Folder);

        return nativeInstaller::folderFromText (text);
    }

    void print (const nativeInstaller::Finding& finding)
    {
        const auto line = nativeInstaller::findingName (finding.kind) + " " + finding.file.getFullPathName() + "\n";
        std::fputs (line.toRawUTF8(), stdout);
    }
}

int verifyFromArguments (const juce::String& arguments)
{
    const auto folder = vst3FolderFrom (arguments);

    if (! folder)
        return resultFailed;

    const auto findings = nativeInstaller::verifyInstallation (embeddedArchive(), *folder);

    // No list means the check could not be made; an empty list means it was made and found
    // nothing.
    if (! findings)
        return resultFailed;

    for (auto& finding : *findings)
        print (finding);

    std::fflush (stdout);
    return findings->isEmpty() ? resultSuccess : resultFindings;
}

int uninstallFromArguments (const juce::String& arguments)
{
    const auto folder = vst3FolderFrom (arguments);
    return folder ? nativeInstaller::removeInstallation (*folder) : resultFailed;
}
