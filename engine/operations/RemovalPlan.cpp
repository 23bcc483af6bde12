#include "engine/operations/RemovalPlan.h"

#include "engine/transaction/RemovalJudgement.h"

namespace nativeInstaller
{
    // Judged from the record, or from the manifest of the payload archive, without the installation lock:
    // it only looks. What cannot be looked at counts as kept.
    RemovalPlan planRemoval (ArchiveBytes archive, const juce::File& vst3Folder)
    {
        const auto placed = placedFiles (vst3Folder, readRecord(), [archive]() -> std::optional<PayloadListing>
        {
            if (auto listing = readPayloadListing (archive))
                return *listing;

            return std::nullopt;
        });

        RemovalPlan plan;

        for (auto& item : judgeRemoval (vst3Folder, placed).items)
        {
            if (item.verdict == ItemVerdict::removedWhole)
                plan.removed.add (item.destination);
            else
                plan.removed.addArray (item.files);

            plan.kept.addArray (item.kept);
        }

        return plan;
    }
}
