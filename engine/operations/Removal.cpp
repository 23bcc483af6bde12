#include "engine/operations/Removal.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/StopRequest.h"
#include "engine/operations/InstalledVersion.h"
#include "engine/operations/LockedRun.h"

namespace nativeInstaller
{
    namespace
    {
        RemovalFailure failureOfRunStart (const RunStartFailure& failure)
        {
            switch (failure.step)
            {
                case RunStartStep::lockNotObtained:  return { RemovalStep::lockNotObtained, failure.error };
                case RunStartStep::stopRequested:    return { RemovalStep::stopRequested };
                case RunStartStep::recoveryFailed:   break;
            }

            return { RemovalStep::recoveryFailed, failure.error };
        }

        std::optional<PayloadListing> listingOf (ArchiveBytes archive)
        {
            if (auto listing = readPayloadListing (archive))
                return *listing;

            return std::nullopt;
        }
    }

    Fallible<RemovalReport, RemovalFailure> removeInstallation (ArchiveBytes archive, const juce::File& givenFolder,
                                                              juce::RelativeTime lockPatience)
    {
        const LockedRun run { lockPatience };

        if (! run.start())
            return failureOfRunStart (run.start().failure());

        // A folder without an installed bundle that no record names holds no installation, and a mistyped
        // folder, or one holding a copy of the bundle, must not take the Audio Unit and the documents of
        // the installation that the record names elsewhere. The recorded
        // folder reached another way (through a link) is the recorded one, by the record's own text.
        const auto home = itemsRoot();
        const auto& record = run.start()->record;
        const auto recorded = recordNamesFolder (record, givenFolder);
        const auto vst3Folder = recorded ? record.record->vst3Folder : givenFolder;

        if (! isBundleInstalled (vst3Folder, home) && ! recorded)
            return RemovalReport { RemovalDone::nothingInstalled };

        auto archiveRefused = false;
        const auto placed = placedFiles (vst3Folder, record, [&]
        {
            auto listing = listingOf (archive);
            archiveRefused = ! listing;
            return listing;
        });

        if (archiveRefused)
            return RemovalFailure { RemovalStep::archiveRefused };

        const auto judgements = judgeRemoval (vst3Folder, placed, record.record && ! recorded ? JudgedItems::bundleOnly
                                                                                               : JudgedItems::all);

        if (stopRequested())
            return RemovalFailure { RemovalStep::stopRequested };

        // What cannot be looked at cannot be told to be the user's or placed: nothing is touched.
        if (judgements.unreadable)
            return RemovalFailure { RemovalStep::itemNotRead, *judgements.unreadable };

        juce::Array<juce::File> kept;

        for (auto& judgement : judgements.items)
            kept.addArray (judgement.kept);

        if (auto removed = runRemovalTransaction (judgements.items, placed, recorded ? record.record->run : juce::String()); ! removed)
        {
            auto failure = removed.failure();
            failure.kept = kept;
            return failure;
        }

        return RemovalReport { RemovalDone::removed, kept };
    }
}
