#pragma once

// The run's private extraction folder, locked while the run lives and removed however it ends.

#include "engine/common/SystemError.h"
#include "engine/files/FolderEntries.h"
#include "engine/locks/FolderLock.h"

#include <optional>

namespace nativeInstaller
{
    // A fresh name for a run's extraction folder: "KORVEL-Native-" and a new run identifier, in the
    // location that WorkFolder::location gives.
    juce::File newWorkFolderIn (const juce::File& location);

    // The extraction folder of one run, named by newWorkFolderIn and named in the run's journal. It is
    // private to the user whatever the umask, so that nobody else can read, change or lock
    // what is extracted there; it is locked while the run lives, so that a later run can tell an abandoned
    // one from one in use, and removed with everything in it however the run is left: emptied through its
    // descriptor wherever it went, and whatever of the user's is at its name then removed too.
    class WorkFolder
    {
    public:
        explicit WorkFolder (const juce::File& workFolder);

        // Where a run's extraction folder goes: the temporary folder when nobody but the user and root can
        // change what it holds (a missing one is made private), otherwise a private folder of the user's in
        // the installer's folder among the caches, which the installation lock has made.
        static juce::File location();
        ~WorkFolder();

        // Makes the folder and locks it. Fails when it was there already (EEXIST), or when what was locked is
        // not the private folder of the user's that was made (another run removed it meanwhile, say: EPERM).
        SystemStep create();

        const juce::File& getFile() const noexcept { return folder; }

        // The folder as made, held open from its creation to its removal: what is extracted, checked and
        // staged goes through it, so that a folder renamed into its place meanwhile changes nothing.
        HeldFolder held() const { return { lock ? lock->descriptor() : -1, folder }; }

    private:
        juce::File folder;
        std::optional<FolderLock> lock;

        JUCE_DECLARE_NON_COPYABLE (WorkFolder)
    };
}
