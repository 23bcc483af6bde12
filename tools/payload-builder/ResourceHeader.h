#pragma once

#include "EmbeddedResource.h"

// The header that declares the resources in the namespace InstallerData: a pointer and a compile-time
// byte count for each, the two name tables and the two look-ups.
juce::String resourceHeaderText (const EmbeddedResources& resources);
