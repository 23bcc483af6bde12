/*
 * Looks up the archive held in the program as a named resource, and unpacks that same archive into
 * a folder the caller names.
 */
#include "engine/payload/Payload.h"

#include <ResourceLookups.h>

namespace nativeInstaller
{
    ArchiveBytes embeddedArchive()
    {
        int size = 0;
        const auto* data = InstallerData::getNamedResource ("backend_exe", size);
        return { data, (size_t) size };
    }

    Fallible<ManifestFiles, Refusal> unpackPayload (const juce::File& folder)
    {
        const auto archive = embeddedArchive();
        return unpackArchive (archive.data, archive.size, folder);
    }
}
