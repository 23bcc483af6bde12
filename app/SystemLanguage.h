#pragma once

#include "texts/Language.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // The user's language as an ISO 639 code such as "pl" or "fr"; empty when the system names none.
    // macOS reports the code itself; on Linux it comes from the first set locale variable of LC_ALL,
    // LC_MESSAGES and LANG ("pl_PL.UTF-8" gives "pl"; "C" and "POSIX" give an empty code).
    juce::String userLanguageCode();

    // Polish for a code beginning with "pl", French for "fr", in any letter case; English otherwise.
    Language languageForCode (const juce::String& code);
}
