#include "engine/Installer.h"

#include "engine/Backend.h"

namespace nativeInstaller
{
    // Runs the backend and reports every failure as unexpected; the progress is left untouched.
    Outcome installFromArguments (const juce::String& arguments, Progress*)
    {
        Outcome outcome;
        outcome.resultCode = backend (arguments);
        outcome.reason = outcome.resultCode == 0 ? Reason::none : Reason::unexpected;
        return outcome;
    }
}
