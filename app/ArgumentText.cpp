/*
 * Turns argv into a string array, one textOfBytes call per argument; argc below 2 gives none.
 */
#include "app/ArgumentText.h"

#include "engine/common/PathText.h"

namespace nativeInstaller
{
    juce::StringArray argumentsOf (int argc, const char* const* argv)
    {
        juce::StringArray arguments;

        for (int i = 1; i < argc; ++i)
            arguments.add (textOfBytes (argv[i]));

        return arguments;
    }
}
