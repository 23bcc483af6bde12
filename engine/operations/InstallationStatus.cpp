#include "engine/operations/InstallationStatus.h"

#include "engine/common/InstallationScope.h"
#include "engine/operations/InstalledVersion.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"

namespace nativeInstaller
{
    namespace
    {
        juce::var textOrNull (const juce::String& text)
        {
            return text.isEmpty() ? juce::var() : juce::var (text);
        }
    }

    Fallible<InstallationStatus, VerificationFailure> installationStatus (ArchiveBytes archive, const juce::File& vst3Folder)
    {
        const auto findings = verifyInstallation (archive, vst3Folder);

        if (! findings)
            return findings.failure();

        const auto root = itemsRoot();
        const auto reading = readRecord();
        const auto recorded = recordNamesFolder (reading, vst3Folder);

        InstallationStatus status;
        status.vst3Folder = vst3Folder;
        status.whole = findings->isEmpty();
        status.version = installedVersion (vst3Folder, root);

        for (auto& item : payloadLayout::items)
            status.destinations.add (payloadLayout::destinationOf (item, vst3Folder, root));

        status.installed = recorded || isBundleInstalled (vst3Folder, root);

        if (recorded)
        {
            status.installerVersion = reading.record->installerVersion;
            status.time = reading.record->time;
        }

        return status;
    }

    juce::String statusText (const InstallationStatus& status, bool allUsers)
    {
        juce::Array<juce::var> destinations;

        for (auto& destination : status.destinations)
            destinations.add (destination.getFullPathName());

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("installed", status.installed);
        object->setProperty ("allUsers", allUsers);
        object->setProperty ("version", textOrNull (status.version));
        object->setProperty ("installerVersion", textOrNull (status.installerVersion));
        object->setProperty ("time", textOrNull (status.time));
        object->setProperty ("vst3Folder", status.vst3Folder.getFullPathName());
        object->setProperty ("destinations", destinations);
        object->setProperty ("whole", status.whole);
        return juce::JSON::toString (juce::var (object.release()), true);
    }
}
