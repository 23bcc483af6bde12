#pragma once

#include <string_view>

namespace sampleProduct
{
    /** Texts compiled into the program from their source files (see EmbedText.cmake). */
    std::string_view thirdPartyNotices();
    std::string_view englishLicense();
    std::string_view polishLicense();
    std::string_view frenchLicense();
}
