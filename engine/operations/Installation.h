#pragma once

#include "engine/common/Outcome.h"

// The installation mode's operation: the payload archive installed into a VST3 folder as one transaction.
namespace nativeInstaller
{
    // One complete installation of the payload archive in these bytes (read in place, never copied) into
    // the given VST3 folder: starts as every mode does (LockedRun.h), waiting up to the lock patience given,
    // refuses to replace a newer version unless allowed to, writes its journal, extracts and checks the
    // archive in a private temporary folder, once it has found room for it and for the staged copies, and
    // runs the file transaction, which also takes out the recorded bundle when it lies in another VST3
    // folder (BundleMove.h). Returns what came of it; the temporary folder is removed on every way out.
    Outcome installArchive (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder,
                            bool allowDowngrade, juce::RelativeTime lockPatience);
}
