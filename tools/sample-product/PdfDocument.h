#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sampleProduct
{
    /** What the first page of a document shows; all texts are UTF-8. */
    struct TitlePage
    {
        std::string title, subtitle;
        std::vector<std::string> lines;
        std::string footer;
        std::string languageTag;    // e.g. "en-GB", written as the document language
    };

    /** A one-page PDF of exactly the given size. The page is drawn with the standard Helvetica
        fonts; a private data stream of incompressible bytes, placed last so that every other
        offset stays fixed, brings the file to its size, as images and embedded fonts would.
    */
    std::string makePdf (const TitlePage& page, std::size_t size, std::uint64_t seed);
}
