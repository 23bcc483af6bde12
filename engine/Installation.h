#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // One complete installation of the payload archive in these bytes (read in place, never copied) into
    // the given VST3 folder: takes the installation lock, clears what interrupted runs left, extracts and
    // checks the archive in a private temporary folder and runs the file transaction. Returns resultSuccess
    // or resultFailed; the temporary folder is removed on every way out.
    int installArchive (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder);
}
