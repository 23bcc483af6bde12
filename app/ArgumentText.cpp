#include "app/ArgumentText.h"

#include "engine/common/PathText.h"

juce::StringArray argumentsOf (int argc, const char* const* argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (nativeInstaller::textOfBytes (argv[i]));

    return arguments;
}
