#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // The process's arguments after the program's path, one string an argument, exactly as the system gives
    // them: nothing is joined or split, and bytes that are not UTF-8 are held as engine/common/PathText.h
    // says, so that a folder text holding them is refused by name instead of being taken for another one.
    juce::StringArray argumentsOf (int argc, const char* const* argv);
}
