#include "ResourceHeader.h"

juce::String resourceHeaderText (const EmbeddedResources& resources)
{
    juce::String text;
    text << "// Written by embed-resources when the resources are embedded; do not edit.\n"
            "\n"
            "#pragma once\n"
            "\n"
            "#include \"ResourceLookups.h\"\n"
            "\n"
            "namespace InstallerData\n"
            "{\n";

    for (auto& resource : resources)
        text << "    extern const char*   " << resource.name() << ";\n"
             << "    const int            " << resource.name() << "Size = " << resource.file.getSize() << ";\n"
             << "\n";

    text << "    // Number of elements in the namedResourceList and originalFileNames arrays.\n"
            "    const int namedResourceListSize = " << resources.size() << ";\n"
            "\n"
            "    // Points to the start of a list of resource names.\n"
            "    extern const char* namedResourceList[];\n"
            "\n"
            "    // Points to the start of a list of resource filenames.\n"
            "    extern const char* originalFilenames[];\n"
            "}\n";

    return text;
}
