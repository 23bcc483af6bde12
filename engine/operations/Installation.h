#pragma once

#include "engine/common/Outcome.h"

namespace nativeInstaller
{
    // One complete installation of the payload archive in these bytes (read in place, never copied) into
    // the given VST3 folder: takes the installation lock, finishes what interrupted runs left, refuses to
    // replace a newer version unless allowed to, writes its journal, extracts and checks the archive in a
    // private temporary folder, once it has found room for it and for the staged copies, and runs the file
    // transaction, which also takes out the recorded bundle when it lies in another VST3 folder (BundleMove.h). Returns what came of it; the temporary folder is removed on every way out.
    Outcome installArchive (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder,
                            bool allowDowngrade = false);
}
