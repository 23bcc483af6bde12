#pragma once

#include "PdfDocument.h"

#include <string>

namespace sampleProduct
{
    enum class Language
    {
        english,
        polish,
        french
    };

    enum class Guide
    {
        installation,
        manual,
        quickStart
    };

    /** Resources/CHANGELOG_PL_EN.txt of both bundles. */
    std::string changelog();

    /** Documents/Instructions/<language>/License.txt: a short header, then the licence agreement. */
    std::string licenseDocument (Language language);

    /** The first page of one of the PDF guides. */
    TitlePage guideTitlePage (Guide guide, Language language);
}
