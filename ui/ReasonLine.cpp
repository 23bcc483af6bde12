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
            case Reason::notAccepted:                return TextKey::reasonNotAccepted;
            case Reason::notConfirmed:               return TextKey::reasonNotConfirmed;
            case Reason::switchNotUnderstood:        return TextKey::reasonSwitchNotUnderstood;
            case Reason::noVst3Folder:               return TextKey::reasonNoVst3Folder;
            case Reason::folderTextRefused:          return TextKey::reasonFolderTextRefused;
            case Reason::noDisplay:                  return TextKey::reasonNoDisplay;
            case Reason::fileUnreadable:             return TextKey::reasonFileUnreadable;
            case Reason::notEnoughSpace:             return TextKey::reasonNotEnoughSpace;
            case Reason::folderNotWritable:          return TextKey::reasonFolderNotWritable;
            case Reason::notAFolder:                 return TextKey::reasonNotAFolder;
            case Reason::driveMissing:               return TextKey::reasonDriveMissing;
            case Reason::linkLeadsNowhere:           return TextKey::reasonLinkLeadsNowhere;
            case Reason::driveFailed:                return TextKey::reasonDriveFailed;
            case Reason::noRoomForFiles:             return TextKey::reasonNoRoomForFiles;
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

    const auto line = text (*key, language)
                          .replace ("{needed}", byteSizeText (outcome.bytesNeeded, language, Rounding::up))
                          .replace ("{free}", byteSizeText (outcome.bytesFree, language, Rounding::down));

    // A line names either a path or a text of the command line, which goes in last, so that nothing in
    // it is taken for a placeholder.
    if (line.contains ("{text}"))
        return line.replace ("{text}", outcome.text);

    return line.replace ("{path}", pathText ? pathText (path) : path);
}
