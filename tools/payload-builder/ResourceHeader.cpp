#include "ResourceHeader.h"

juce::String resourceHeaderText (const EmbeddedResources& resources)
{
    juce::String text;
    text << "// Written by embed-resources when the resources are embedded; do not edit.\n"
            "\n"
            "#pragma once\n"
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
            "\n"
            "    // If you provide the name of one of the binary resource variables above, this function will\n"
            "    // return the corresponding data and its size (or a null pointer if the name isn't found).\n"
            "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n"
            "\n"
            "    // If you provide the name of one of the binary resource variables above, this function will\n"
            "    // return the corresponding original, non-mangled filename (or a null pointer if the name isn't found).\n"
            "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n"
            "}\n";

    return text;
}
