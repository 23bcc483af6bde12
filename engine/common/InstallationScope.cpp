/*
 * Keeps one process-wide scope, the user's until a ScopeOfRun swaps in another, and works out the
 * items' root folder from it at each call.
 */
#include "engine/common/InstallationScope.h"

#include <atomic>

namespace nativeInstaller
{
    namespace
    {
        std::atomic<Scope> currentScope { Scope::user };
    }

    Scope installationScope() noexcept
    {
        return currentScope.load();
    }

    // The exchange hands back the scope it replaces, so nested holders unwind correctly when
    // destroyed in reverse order.
    ScopeOfRun::ScopeOfRun (Scope scope) noexcept
        : earlier (currentScope.exchange (scope))
    {
    }

    ScopeOfRun::~ScopeOfRun()
    {
        currentScope.store (earlier);
    }

    juce::File itemsRoot()
    {
        return installationScope() == Scope::allUsers ? juce::File ("/")
                                                      : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::File machineInstallerFolder()
    {
        return juce::File ("/Library/Application Support/KORVEL SOLAR CANYON Installer");
    }
}
