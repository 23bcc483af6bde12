/*
 * Answers questions about an existing installation by combining the home folder with the
 * installation record and handing both to the operations' functions. The record is read afresh for
 * each question and nothing is kept here between calls, so an answer can be outdated once another
 * run changes the disk. A removal is not carried out here: it becomes a Request that runSilentMode
 * runs.
 */
#include "engine/front/Maintenance.h"

#include "engine/front/Commands.h"
#include "engine/front/EmbeddedPayload.h"
#include "engine/operations/BundleMove.h"
#include "engine/operations/InstalledVersion.h"
#include "engine/operations/RemovalPlan.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"

namespace nativeInstaller
{
    namespace
    {
        juce::File homeFolder()
        {
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        }
    }

    Standing standingOf (const juce::String& installedVersion)
    {
        if (installedVersion.isEmpty())
            return Standing::older;

        const auto difference = compareVersions (installedVersion, payloadLayout::version);
        // The installed version is the left operand: 1.2.0 against a payload of 1.3.0 gives a
        // negative difference, hence older.
        return difference < 0 ? Standing::older : difference == 0 ? Standing::same : Standing::newer;
    }

    std::optional<InstallationFound> findInstallation()
    {
        auto vst3Folder = homeFolder().getChildFile (payloadLayout::defaultVst3Folder);
        const auto reading = readRecord();

        // A record wins over the default folder, and its folder is taken without looking for the
        // bundle there. Only without a record does the bundle decide whether anything is found.
        if (reading.record)
            vst3Folder = reading.record->vst3Folder;
        else if (! isBundleInstalled (vst3Folder, homeFolder()))
            return std::nullopt;

        InstallationFound found;
        found.vst3Folder = vst3Folder;
        found.installedVersion = installedVersion (vst3Folder, homeFolder(), reading);
        found.payloadVersion = payloadLayout::version;
        found.standing = standingOf (found.installedVersion);
        return found;
    }

    juce::String installedVersionIn (const juce::File& vst3Folder)
    {
        return installedVersion (vst3Folder, homeFolder(), readRecord());
    }

    std::optional<juce::File> installationMovedBy (const juce::File& vst3Folder)
    {
        return recordedFolderElsewhere (readRecord(), vst3Folder, homeFolder());
    }

    juce::File installedVst3Bundle (const juce::File& vst3Folder)
    {
        return installedBundle (vst3Folder, homeFolder());
    }

    juce::File installedAudioUnit()
    {
        // Relies on the Audio Unit being second in payloadLayout::items, and on its destination
        // not depending on the VST3 folder, which is passed empty.
        return payloadLayout::destinationOf (payloadLayout::items[1], {}, homeFolder());
    }

    juce::Array<juce::File> installedItems (const juce::File& vst3Folder)
    {
        return payloadLayout::destinationsOf (vst3Folder, homeFolder());
    }

    juce::File folderOfWhatIsLeft (const juce::File& leftOver)
    {
        // Climbs from the path towards the root, which is its own parent and so ends the loop. An
        // item installed as "A/B.vst3" gives the prefix "B.vst3.old-", so
        // "/v/B.vst3.old-7/Contents/x" matches two levels up and yields "/v".
        for (auto entry = leftOver; entry != entry.getParentDirectory(); entry = entry.getParentDirectory())
            for (auto& item : payloadLayout::items)
                for (auto* marker : { payloadLayout::stagedMarker, payloadLayout::backupMarker })
                    if (entry.getFileName().startsWith (juce::String (item.installedPath).fromLastOccurrenceOf ("/", false, false) + marker))
                        return entry.getParentDirectory();

        return leftOver;
    }

    RemovalList removalListFor (const juce::File& vst3Folder)
    {
        const auto plan = planRemoval (embeddedArchive(), vst3Folder);
        return { plan.removed, plan.kept };
    }

    Outcome removeInstallationFrom (const juce::File& vst3Folder, const juce::String& logFile, juce::RelativeTime lockPatience)
    {
        Request request;
        request.mode = Mode::silentUninstall;
        request.vst3Folder = vst3Folder.getFullPathName();
        request.logFile = logFile;
        request.lockPatience = lockPatience;
        return runSilentMode (request);
    }
}
