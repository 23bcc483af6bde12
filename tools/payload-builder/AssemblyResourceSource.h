#pragma once

#include "EmbeddedResource.h"

// Assembler source for Apple's toolchain that includes each resource's file with .incbin into the
// read-only __TEXT segment, under the resource's symbol and followed by a zero byte.
juce::String resourceAssemblyText (const EmbeddedResources& resources);
