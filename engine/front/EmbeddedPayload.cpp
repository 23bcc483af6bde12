/*
 * Wraps the pointer and size of the resource "backend_exe" in an ArchiveBytes.
 */
#include "engine/front/EmbeddedPayload.h"

#include <ResourceLookups.h>

namespace nativeInstaller
{
    ArchiveBytes embeddedArchive()
    {
        int size = 0;
        const auto* data = InstallerData::getNamedResource ("backend_exe", size);
        return { data, (size_t) size };
    }
}
