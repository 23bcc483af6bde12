#pragma once

#include "ui/Panel.h"

namespace nativeInstaller
{
    // The snapshot mode: drives the panel through every page in English, Polish and French, writes a PNG
    // preview of each and a one-line JSON verdict into the folder, and returns whether every check passed.
    // Installs nothing.
    bool savePreviews (Panel& panel, const juce::File& folder);
}
