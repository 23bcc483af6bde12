/*
 * Turns the outcome of a run into the sentence or sentences shown to the user. reasonLine and
 * removalReasonLine first choose a text key from the reason and the paths that belong to it;
 * lineOf then fetches the text, swaps its standard notes for ones that fit the outcome, and fills
 * in the placeholders last. The two public functions differ in the keys they prefer and in the
 * note that stands in when nothing happened. A reason of none gives an empty line, except for a
 * removal that was done only in part.
 */
#include "ui/ReasonLine.h"

#include "texts/ByteSize.h"
#include "texts/Texts.h"

#include "engine/payload/PayloadLayout.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        // Each placeholder of the text replaced by its value in one pass, so that nothing in a value (a path,
        // a command line's text) is taken for a placeholder.
        juce::String fillPlaceholders (const juce::String& text, const std::vector<std::pair<juce::String, juce::String>>& values)
        {
            juce::String filled;

            // Each turn takes either a whole placeholder or one character off the front, and
            // inserted values are never scanned again: a path containing "{free}" keeps those
            // letters. Braces that match no entry are copied as they are. The placeholders in the
            // list must not be empty, since an empty one would match without shortening the rest
            // and the loop would not end.
            for (auto rest = text; rest.isNotEmpty();)
            {
                const auto next = std::find_if (values.begin(), values.end(), [&] (const auto& value) { return rest.startsWith (value.first); });

                if (next != values.end())
                {
                    filled << next->second;
                    rest = rest.substring (next->first.length());
                }
                else
                {
                    filled << rest.substring (0, 1);
                    rest = rest.substring (1);
                }
            }

            return filled;
        }

        std::optional<TextKey> keyOf (Reason reason)
        {
            // There is no default label, so a compiler can warn when a new reason has no case
            // here; a value that matches no case falls through to the unexpected text.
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
                case Reason::notYourHome:                return TextKey::reasonNotYourHome;
                case Reason::needsAdministrator:         return TextKey::reasonNeedsAdministrator;
                case Reason::installerDamaged:           return TextKey::reasonInstallerDamaged;
                case Reason::interrupted:                return TextKey::reasonInterrupted;
                case Reason::checkInterrupted:           return TextKey::reasonCheckInterrupted;
                case Reason::previousVersionKeptAside:   return TextKey::reasonPreviousVersionKeptAside;
                case Reason::newVersionLeftInPlace:      return TextKey::reasonNewVersionLeftInPlace;
                case Reason::newerVersionInstalled:      return TextKey::reasonNewerVersionInstalled;
                case Reason::nothingInstalled:           return TextKey::reasonNothingInstalled;
                case Reason::pathTooLong:                return TextKey::reasonPathTooLong;
                case Reason::unexpected:                 return TextKey::reasonUnexpected;
            }

            return TextKey::reasonUnexpected;
        }
    }

    namespace
    {
        using PathText = std::function<juce::String (const juce::String&)>;

        // Joins the paths with commas. An empty pathText must not be called, so the full path is
        // used in its place.
        juce::String pathsText (const juce::Array<juce::File>& paths, const PathText& pathText)
        {
            juce::StringArray texts;

            for (auto& file : paths)
                texts.add (pathText ? pathText (file.getFullPathName()) : file.getFullPathName());

            return texts.joinIntoString (", ");
        }

        // The line of a key with the outcome's values put in; `nothingChanged` stands in for the line's
        // "Nothing was changed." unless the run completed or could not complete an interrupted earlier one.
        juce::String lineOf (const Outcome& outcome, Language language, const PathText& pathText,
                             TextKey lineKey, const juce::Array<juce::File>& paths, TextKey nothingChanged)
        {
            using EarlierRun = Outcome::EarlierRun;
            auto line = text (lineKey, language);
            // The first match wins: a removal done in part outranks whatever is known of an
            // earlier run, and the caller's own note is used only when neither applies.
            const auto note = outcome.removedInPart ? TextKey::noteRemovedInPart
                            : outcome.earlierRun == EarlierRun::completed ? TextKey::noteEarlierRunCompleted
                            : outcome.earlierRun == EarlierRun::notCompleted ? TextKey::noteEarlierRunNotCompleted
                            : nothingChanged;

            // The note is swapped by searching for its exact wording in the same language, so a
            // text that words the sentence differently is left unchanged.
            if (note != TextKey::noteNothingChanged)
                line = line.replace (text (TextKey::noteNothingChanged, language), text (note, language));

            // A line that says nothing was changed, or that everything was put back, names what stayed.
            if (! outcome.keptOthers.isEmpty())
                line = line.replace (text (TextKey::noteNothingChanged, language), text (TextKey::noteKeptOthers, language))
                           .replace (text (TextKey::notePutBack, language), text (TextKey::notePutBackKeptOthers, language));

            // Placeholders are filled after the notes are swapped, so that those inside a note are
            // filled too and a path that happens to contain a note's wording is not altered. The
            // needed size is rounded up and the free size down, so that the figures shown do not
            // make the shortage look smaller than it is.
            return fillPlaceholders (line,
                                     { { "{needed}", byteSizeText (outcome.bytesNeeded, language, Rounding::up) },
                                       { "{free}", byteSizeText (outcome.bytesFree, language, Rounding::down) },
                                       { "{version}", payloadLayout::version },
                                       { "{text}", outcome.text },
                                       { "{path}", pathsText (paths, pathText) },
                                       { "{kept}", pathsText (outcome.keptOthers, pathText) } });
        }

        // A removal's line where the installation's would give advice for an installation.
        std::optional<TextKey> removalKeyOf (Reason reason)
        {
            // Only these two reasons have wording of their own for a removal; the others share the
            // installation's, and none still gives no key.
            if (reason == Reason::folderNotWritable)
                return TextKey::reasonRemovalNotWritable;

            if (reason == Reason::interrupted)
                return TextKey::reasonRemovalInterrupted;

            return keyOf (reason);
        }
    }

    juce::String reasonLine (const Outcome& outcome, Language language, const PathText& pathText)
    {
        const auto key = keyOf (outcome.reason);

        if (! key)
            return {};

        // Each call fills {path} from the list it is given, which lets one outcome produce two
        // sentences naming different paths.
        const auto line = [&] (TextKey lineKey, const juce::Array<juce::File>& paths)
        {
            return lineOf (outcome, language, pathText, lineKey, paths, TextKey::noteNothingChanged);
        };

        // A rollback that left things where they should not be says where each one is.
        if (outcome.reason == Reason::previousVersionKeptAside && ! outcome.leftInPlace.isEmpty())
            return line (TextKey::reasonPreviousVersionKeptAside, outcome.keptAside) + " "
                 + line (TextKey::reasonNewVersionLeftInPlace, outcome.leftInPlace);

        if (outcome.reason == Reason::previousVersionKeptAside)
            return line (*key, outcome.keptAside);

        // Here {path} names the entries of leftInPlace, while the reasons that reach the last
        // return use the single outcome.path.
        if (outcome.reason == Reason::newVersionLeftInPlace)
            return line (*key, outcome.leftInPlace);

        return line (*key, { outcome.path });
    }

    juce::String removalReasonLine (const Outcome& outcome, Language language, const PathText& pathText)
    {
        // Tested before the reason, so that a removal done in part is reported even when its
        // reason is none. The noteNothingRemoved passed here has no effect, because lineOf puts
        // noteRemovedInPart first whenever removedInPart is set.
        if (outcome.removedInPart)
            return lineOf (outcome, language, pathText, TextKey::reasonRemovedInPart, { outcome.path }, TextKey::noteNothingRemoved);

        const auto key = removalKeyOf (outcome.reason);
        return key ? lineOf (outcome, language, pathText, *key, { outcome.path }, TextKey::noteNothingRemoved) : juce::String();
    }
}
