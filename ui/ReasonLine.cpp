#include "ui/ReasonLine.h"

#include "texts/ByteSize.h"
#include "texts/Texts.h"

#include <optional>

namespace
{
    using nativeInstaller::Reason;

    std::optional<TextKey> keyOf (Reason reason)
    {
        switch (reason)
        {
            case Reason::none:                       return std::nullopt;
            case Reason::notEnoughSpace:             return TextKey::reasonNotEnoughSpace;
            case Reason::folderNotWritable:          return TextKey::reasonFolderNotWritable;
            case Reason::notAFolder:                 return TextKey::reasonNotAFolder;
            case Reason::driveMissing:               return TextKey::reasonDriveMissing;
            case Reason::anotherInstallationRunning: return TextKey::reasonAnotherInstallationRunning;
            case Reason::installerDamaged:           return TextKey::reasonInstallerDamaged;
            case Reason::interrupted:                return TextKey::reasonInterrupted;
            case Reason::previousVersionKeptAside:   return TextKey::reasonPreviousVersionKeptAside;
            case Reason::unexpected:                 return TextKey::reasonUnexpected;
        }

        return TextKey::reasonUnexpected;
    }
}

juce::String reasonLine (const nativeInstaller::Outcome& outcome, Language language,
                         const std::function<juce::String (const juce::String&)>& pathText)
{
    const auto key = keyOf (outcome.reason);

    if (! key)
        return {};

    const auto path = outcome.path.getFullPathName();

    // The path goes in last, so that nothing in it is taken for a placeholder.
    return text (*key, language)
        .replace ("{needed}", byteSizeText (outcome.bytesNeeded, language, Rounding::up))
        .replace ("{free}", byteSizeText (outcome.bytesFree, language, Rounding::down))
        .replace ("{path}", pathText ? pathText (path) : path);
}
