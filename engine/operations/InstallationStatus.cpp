/*
 * Works out what stands installed for a VST3 folder and renders the answer as JSON. The run's lock
 * comes first, then the findings against the archive, and then the disk's version and the record
 * are combined into one status. The rendering works from that finished status alone, so it needs
 * neither the lock nor the disk. A run that yields no status has its own small JSON object
 * instead.
 */
#include "engine/operations/InstallationStatus.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/JsonText.h"
#include "engine/operations/InstalledVersion.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/files/FileDigest.h"
#include "engine/transaction/InstallationRecord.h"

#include <algorithm>
#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        // An empty var becomes JSON's null, which keeps an unknown value apart from an empty text.
        juce::var textOrNull (const juce::String& text)
        {
            return text.isEmpty() ? juce::var() : juce::var (text);
        }

        // Every file of the record is there as a file of its size and its digest.
        bool matchesRecord (const InstallationRecord& record)
        {
            juce::Array<juce::File> files;
            juce::StringArray digests;

            for (auto& recorded : record.files)
            {
                struct stat info {};

                // lstat does not follow links, so a symbolic link in a file's place fails S_ISREG
                // even when its target has the right content. A missing file or a wrong size ends
                // the check here, before any digest is compared.
                if (::lstat (recorded.file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
                    || info.st_size != recorded.size)
                    return false;

                // The two lists run in parallel: the same index means the same recorded file.
                files.add (recorded.file);
                digests.add (recorded.sha256);
            }

            return fileDigestsMatch (files, digests);
        }
    }

    juce::String comparisonWithPayload (const juce::String& installedVersion)
    {
        // Compared as numbers, an empty text would count as zeros and pass for an older version.
        if (installedVersion.isEmpty())
            return "unknown";

        const auto difference = compareVersions (installedVersion, payloadLayout::version);
        return difference < 0 ? "older" : difference > 0 ? "newer" : "same";
    }

    Fallible<InstallationStatus, VerificationFailure> installationStatus (ArchiveBytes archive, const juce::File& vst3Folder,
                                                                          juce::RelativeTime lockPatience)
    {
        // Lives until the return, so the findings, the version and the record are all taken under
        // one hold of the lock.
        const LockedRun run { lockPatience };

        if (! run.start())
            return run.start().failure();

        const auto findings = verifyHolding (archive, vst3Folder);

        if (! findings)
            return findings.failure();

        const auto root = itemsRoot();
        const auto& reading = run.start()->record;
        // The record may belong to another folder, so its fields are used below only when this is
        // true.
        const auto recorded = recordNamesFolder (reading, vst3Folder);

        InstallationStatus status;
        status.vst3Folder = vst3Folder;
        // What an installation keeps of the user's inside the items leaves them whole.
        status.whole = std::none_of (findings->begin(), findings->end(),
                                     [] (const Finding& finding) { return finding.kind != FindingKind::unexpected; });
        status.version = installedVersion (vst3Folder, root, reading);

        status.destinations = payloadLayout::destinationsOf (vst3Folder, root);

        // A record naming the folder is enough: with the bundle gone, installed is true while the
        // version stays empty, and the comparison reads "unknown".
        status.installed = recorded || isBundleInstalled (vst3Folder, root);

        // With a record, its own digests decide, so an installation that differs from this archive
        // can still be intact. Without one, the findings stand in. An installed bundle that is not
        // whole and has no record leaves intact unset, which is told as null.
        if (recorded)
        {
            status.installerVersion = reading.record->installerVersion;
            status.time = reading.record->time;
            status.intact = matchesRecord (*reading.record);
        }
        else if (status.whole || ! status.installed)
        {
            status.intact = status.whole;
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
        object->setProperty ("payloadVersion", payloadLayout::version);
        // A leftover bundle folder with an Info.plist but no executable can still give a version,
        // so installed is asked first.
        object->setProperty ("comparison", status.installed ? comparisonWithPayload (status.version) : juce::String ("unknown"));
        object->setProperty ("intact", status.intact ? juce::var (*status.intact) : juce::var());
        // The var takes ownership through the object's reference count, so the unique_ptr has to
        // let go of it.
        return jsonText (juce::var (object.release()));
    }

    juce::String statusErrorText (const juce::String& reasonName)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("error", reasonName);
        object->setProperty ("payloadVersion", payloadLayout::version);
        return jsonText (juce::var (object.release()));
    }
}
