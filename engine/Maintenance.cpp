/*
 * Checks or removes an existing installation from an argument text. Both modes resolve the VST3
 * folder the same way and fail before touching anything when the text names no usable folder.
 * Verification then turns each finding into a line of text, while removal passes its result code
 * straight back.
 */
#include "engine/Installer.h"

#include "engine/Backend.h"
#include "engine/FolderText.h"
#include "engine/PayloadLayout.h"
#include "engine/Removal.h"
#include "engine/ResultCodes.h"
#include "engine/Verification.h"

#include <optional>

namespace nativeInstaller
{
    namespace
    {
        constexpr int resultFindings = 1;

        std::optional<juce::File> vst3FolderFrom (const juce::String& arguments)
        {
            const auto text = vst3FolderArgument (arguments);

            // A `/VST3DIR=` with nothing after it reads as empty too, and so also means the
            // default folder under the user's home.
            if (text.isEmpty())
                return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (payloadLayout::defaultVst3Folder);

            return folderFromText (text);
        }
    }

    VerificationReport verifyFromArguments (const juce::String& arguments)
    {
        const auto folder = vst3FolderFrom (arguments);

        if (! folder)
            return { resultFailed, {} };

        const auto findings = verifyInstallation (embeddedArchive(), *folder);

        // No value means the check could not be made; an empty list means it was made and found
        // nothing.
        if (! findings)
            return { resultFailed, {} };

        VerificationReport report { findings->isEmpty() ? resultSuccess : resultFindings, {} };

        for (auto& finding : *findings)
            report.findings.add (findingName (finding.kind) + " " + finding.file.getFullPathName());

        return report;
    }

    int uninstallFromArguments (const juce::String& arguments)
    {
        const auto folder = vst3FolderFrom (arguments);
        return folder ? removeInstallation (*folder) : resultFailed;
    }
}
