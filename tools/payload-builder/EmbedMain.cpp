#include "AssemblyResourceSource.h"
#include "ElfResourceObject.h"
#include "ResourceHeader.h"

#include <iostream>

namespace
{
    juce::Result writeText (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();

        if (! file.replaceWithText (text, false, false, "\n"))
            return juce::Result::fail (file.getFullPathName() + ": cannot be written");

        return juce::Result::ok();
    }

    // Leaves a header that already says the same untouched, so that what includes it is not rebuilt.
    juce::Result replaceIfChanged (const juce::File& file, const juce::String& text)
    {
        if (file.existsAsFile() && file.loadFileAsString() == text)
            return juce::Result::ok();

        return writeText (file, text);
    }

    juce::Result checkSizes (const EmbeddedResources& resources)
    {
        for (auto& resource : resources)
        {
            if (! resource.file.existsAsFile())
                return juce::Result::fail (resource.file.getFullPathName() + ": missing");

            if (auto size = resource.file.getSize(); size > maximumResourceSize)
                return juce::Result::fail (resource.file.getFullPathName() + ": " + juce::String (size)
                                           + " bytes, more than the " + juce::String (maximumResourceSize)
                                           + " bytes that a resource can hold");
        }

        return juce::Result::ok();
    }

    juce::Result writeBytes (const EmbeddedResources& resources, const juce::File& output)
    {
       #if JUCE_MAC
        // Always written, so that the build sees it newer than the files it includes.
        return writeText (output, resourceAssemblyText (resources));
       #else
        return writeElfResourceObject (resources, output);
       #endif
    }
}

// embed-resources <bytes> <header> <file>...: writes what carries the files' bytes into the executable
// (assembler source on Apple's toolchain, an ELF object elsewhere) and the header that declares them.
int main (int argc, char* argv[])
{
    if (argc < 4)
    {
        std::cerr << "usage: embed-resources <bytes> <header> <file>...\n";
        return 2;
    }

    auto cwd = juce::File::getCurrentWorkingDirectory();
    EmbeddedResources resources;

    for (int i = 3; i < argc; ++i)
        resources.add ({ cwd.getChildFile (argv[i]) });

    auto result = checkSizes (resources);

    if (result.wasOk())
        result = writeBytes (resources, cwd.getChildFile (argv[1]));

    if (result.wasOk())
        result = replaceIfChanged (cwd.getChildFile (argv[2]), resourceHeaderText (resources));

    if (result.failed())
    {
        std::cerr << "embed-resources: " << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
