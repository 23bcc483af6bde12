#pragma once

#include "engine/payload/ZipStructure.h"

// The payload archive that this executable carries among its resources.
namespace nativeInstaller
{
    // The archive's bytes where the executable holds them, to be read in place.
    ArchiveBytes embeddedArchive();
}
