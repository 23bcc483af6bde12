#pragma once

#include <filesystem>

namespace sampleProduct
{
    /** Writes the 23 files of the product (the Audio Unit and VST3 bundles, the instructions in
        three languages and the notices) into the folder, creating every folder they need. The
        bytes are the same on every run. Throws on any failure.
    */
    void writeSampleProduct (const std::filesystem::path& folder);
}
