#include "AssemblyResourceSource.h"

namespace
{
    juce::String quoted (const juce::String& path)
    {
        return "\"" + path.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }
}

juce::String resourceAssemblyText (const EmbeddedResources& resources)
{
    juce::String text;
    text << "// Written by embed-resources when the resources are embedded; do not edit.\n"
            "    .section __TEXT,__const\n";

    // Mach-O symbols carry a leading underscore that C and C++ names do not show.
    for (auto& resource : resources)
        text << "\n"
                "    .globl _" << resource.symbol() << "\n"
                "    .p2align 4\n"
                "_" << resource.symbol() << ":\n"
                "    .incbin " << quoted (resource.file.getFullPathName()) << "\n"
                "    .byte 0\n";

    return text;
}
