#pragma once

#include "engine/common/Fallible.h"
#include "engine/common/SystemError.h"
#include "engine/files/FolderEntries.h"
#include "engine/payload/Manifest.h"
#include "engine/payload/Refusal.h"
#include "engine/payload/ZipStructure.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <utility>

// Unpacking a payload archive into a private work folder: the checks before a byte is written, the
// entries written through the folder's descriptor, and every file read back against its digest.
namespace nativeInstaller
{
    // Asked with every entry once the archive has passed the checks made before extraction; when it says no,
    // unpacking ends with extractionDeclined before a byte is written.
    using ExtractionApproval = std::function<bool (const juce::Array<ArchiveEntry>&)>;

    // Why unpacking failed: the rule that refused the archive and, when a system call of the extraction's
    // failed (opening the folder, creating a folder or a file, writing it, reading it back for its digest),
    // what the system said, taken at that call on the thread that made it. Without it the data was bad.
    struct ExtractionFailure
    {
        Refusal refusal;
        std::optional<SystemError> systemError;

        // A refusal of the data alone converts, so that a check's refusal can be returned as it stands.
        ExtractionFailure (Refusal rule) : refusal (rule) {}
        ExtractionFailure (Refusal rule, SystemError error) : refusal (rule), systemError (std::move (error)) {}
    };

    // Extracts an archive into an empty folder that the caller holds, and checks the archive and its manifest
    // on the way: yields the manifest's file list. Everything is made, read back and checked through the held
    // folder's descriptor, whatever is at its path meanwhile; whatever was extracted stays in the folder for
    // the caller to remove.
    Fallible<ManifestFiles, ExtractionFailure> unpackArchive (ArchiveBytes archive, const HeldFolder& folder,
                                                              const ExtractionApproval& approve = {});

    // The same into the folder at a path, which it holds open while it unpacks.
    Fallible<ManifestFiles, ExtractionFailure> unpackArchive (ArchiveBytes archive, const juce::File& folder,
                                                              const ExtractionApproval& approve = {});
}
