#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // Which installation a run acts on: the user's own (the wizard's, and every mode's by default), or
    // the one for every user of the computer that "/ALLUSERS" asks for. The front door sets it for the
    // length of one run; the places below read it, so that the operations need not carry it.
    enum class Scope
    {
        user,       // the destinations below the home folder, the installer's folders among the user's
        allUsers    // the destinations below "/", the installer's folder in machineInstallerFolder()
    };

    Scope installationScope() noexcept;

    // Holds a scope for its lifetime and puts the earlier one back after it.
    class ScopeOfRun
    {
    public:
        explicit ScopeOfRun (Scope scope) noexcept;
        ~ScopeOfRun();

    private:
        Scope earlier;

        JUCE_DECLARE_NON_COPYABLE (ScopeOfRun)
    };

    // The folder that the Audio Unit's and the documents' places are relative to (PayloadLayout.h): the
    // user's home, or "/" for every user, so that both lie in the same Library below it.
    juce::File itemsRoot();

    // The installer's own root-only folder for the installation for every user (0700, root's): its lock,
    // its journals and its record. Nothing of any user's lies there.
    juce::File machineInstallerFolder();
}
