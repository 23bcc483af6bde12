#pragma once

#include "texts/Language.h"

#include "engine/common/Outcome.h"

#include <functional>

// What the user is told under a failure message: the reason and the advice, for an installation and for
// a removal.
namespace nativeInstaller
{
    // The line under the failure message that says why the installation failed and what to do next, in
    // the language; empty for a success. Each path in it is written as pathText gives it (whole when
    // pathText is empty), so that the page can shorten one that does not fit.
    juce::String reasonLine (const Outcome& outcome, Language language,
                             const std::function<juce::String (const juce::String&)>& pathText = {});

    // The same line for a removal, from the wizard or the command line: it says what was removed and gives advice for a removal.
    // After a removal that committed and could not delete everything, it names the folder that holds what
    // is left, as the outcome's path.
    juce::String removalReasonLine (const Outcome& outcome, Language language,
                                    const std::function<juce::String (const juce::String&)>& pathText = {});
}
