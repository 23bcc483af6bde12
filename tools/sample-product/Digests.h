#pragma once

#include <string>
#include <string_view>

namespace sampleProduct
{
    /** The raw 20-byte SHA-1 digest of the data. */
    std::string sha1 (std::string_view data);

    /** The raw 32-byte SHA-256 digest of the data. */
    std::string sha256 (std::string_view data);

    /** The data in standard Base64 with padding. */
    std::string base64 (std::string_view data);
}
