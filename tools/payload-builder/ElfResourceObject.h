#pragma once

#include "EmbeddedResource.h"

// Writes a relocatable ELF object for the machine that runs this program, holding each resource's bytes
// and a zero byte under the resource's symbol. The bytes are streamed from the files and split into
// sections of a few megabytes that the linker lays end to end, so neither this program nor the linker
// ever holds a resource whole: building costs about what copying the bytes costs, whatever their size.
juce::Result writeElfResourceObject (const EmbeddedResources& resources, const juce::File& object);
