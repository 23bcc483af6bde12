/*
 * Passes the bytes of InstallerData to unpackArchive for the given folder.
 */
#include "engine/Payload.h"

#include <InstallerData.h>

UnpackResult unpackPayload (const juce::File& folder)
{
    return unpackArchive (InstallerData::backend_exe, (size_t) InstallerData::backend_exeSize, folder);
}
