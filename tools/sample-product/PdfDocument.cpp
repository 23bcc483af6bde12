/*
 * Builds a one-page PDF as a string and brings it to an exact size with random bytes. makePdf
 * turns the page's texts into numbered objects, joins them while noting where each begins, and
 * ends with a cross-reference table of those positions. Page texts are decoded from UTF-8, mapped
 * to one-byte font codes and written as escaped ASCII; the title also goes into the document
 * information as UTF-16. The glyph table feeds both the mapping and the encoding object, which
 * keeps the two in step. One generator supplies the identifier first and the filler after it.
 */
#include "PdfDocument.h"

#include "Random.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace sampleProduct
{
namespace
{
    /** Polish letters are not in WinAnsiEncoding; the fonts' encoding puts them on codes that our
        texts never use. Helvetica has all of these glyphs.
    */
    struct ExtraGlyph
    {
        char32_t character;
        unsigned char code;
        std::string_view glyphName;
    };

    // These codes must stay clear of the five that encodedCharacter returns for punctuation (0x85,
    // 0x92, 0x95, 0x96, 0x97); a shared code would show one glyph for two characters.
    constexpr std::array<ExtraGlyph, 16> extraGlyphs
    {{
        { U'ś', 0x80, "sacute" },     { U'ą', 0x81, "aogonek" },    { U'ź', 0x83, "zacute" },
        { U'ż', 0x86, "zdotaccent" }, { U'Ł', 0x87, "Lslash" },     { U'Ś', 0x88, "Sacute" },
        { U'Ż', 0x89, "Zdotaccent" }, { U'Ź', 0x8a, "Zacute" },     { U'Ć', 0x8b, "Cacute" },
        { U'Ę', 0x8c, "Eogonek" },    { U'ć', 0x8d, "cacute" },     { U'Ą', 0x8e, "Aogonek" },
        { U'ę', 0x8f, "eogonek" },    { U'ł', 0x90, "lslash" },     { U'ń', 0x9d, "nacute" },
        { U'Ń', 0x9e, "Nacute" }
    }};

    // The lead byte alone sets the sequence length, so the input has to be well-formed UTF-8. For
    // 'ś', bytes C5 9B, the length is 2, the mask 0x7f >> 2 reduces the lead to 5, and (5 << 6) |
    // 0x1b gives U+015B.
    std::u32string decodeUtf8 (std::string_view text)
    {
        std::u32string decoded;

        for (std::size_t i = 0; i < text.size();)
        {
            const auto lead = (unsigned char) text[i];
            const auto length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            char32_t character = length == 1 ? lead : (char32_t) (lead & (0x7f >> length));

            for (int j = 1; j < length; ++j)
                character = (character << 6) | ((unsigned char) text[i + (std::size_t) j] & 0x3f);

            decoded.push_back (character);
            i += (std::size_t) length;
        }

        return decoded;
    }

    // Characters from space to tilde and from U+00A0 to U+00FF keep their value, so 'ó' passes
    // straight through. Control characters, line breaks included, end in the exception.
    unsigned char encodedCharacter (char32_t character)
    {
        if ((character >= 0x20 && character < 0x7f) || (character >= 0xa0 && character <= 0xff))
            return (unsigned char) character;

        switch (character)
        {
            case U'’':  return 0x92;
            case U'—':  return 0x97;
            case U'…':  return 0x85;
            case U'•':  return 0x95;
            case U'–':  return 0x96;
            default:    break;
        }

        for (const auto& glyph : extraGlyphs)
            if (glyph.character == character)
                return glyph.code;

        throw std::invalid_argument ("a document text holds a character that the PDF fonts cannot show");
    }

    /** A PDF literal string in the fonts' encoding, kept to printable ASCII with octal escapes. */
    std::string pdfString (std::string_view utf8)
    {
        std::string result = "(";

        for (auto character : decodeUtf8 (utf8))
        {
            const auto code = encodedCharacter (character);

            if (code == '(' || code == ')' || code == '\\')
            {
                result += '\\';
                result += (char) code;
            }
            else if (code >= 0x80)
            {
                // Three octal digits are written even where fewer would do, so a digit that
                // follows in the text cannot be read as part of the escape: 'ś' has code 0x80 and
                // becomes \200.
                result += '\\';
                result += (char) ('0' + (code >> 6));
                result += (char) ('0' + ((code >> 3) & 7));
                result += (char) ('0' + (code & 7));
            }
            else
            {
                result += (char) code;
            }
        }

        return result + ")";
    }

    /** A text string for the document information: UTF-16 with a byte order mark, in hex. */
    std::string pdfTextString (std::string_view utf8)
    {
        static constexpr std::string_view digits = "0123456789ABCDEF";
        std::string result = "<FEFF";

        const auto appendUnit = [&] (std::uint32_t unit)
        {
            // Highest four bits first, the big-endian order that the FEFF mark announces.
            for (int shift = 12; shift >= 0; shift -= 4)
                result += digits[(unit >> shift) & 15];
        };

        for (auto character : decodeUtf8 (utf8))
        {
            if (character >= 0x10000)
            {
                // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose
                // upper bits give D83D and whose lower ten bits give DE00.
                appendUnit (0xd800 + ((character - 0x10000) >> 10));
                appendUnit (0xdc00 + ((character - 0x10000) & 0x3ff));
            }
            else
            {
                appendUnit (character);
            }
        }

        return result + ">";
    }

    // Yields "[128 /sacute 129 /aogonek ...]", pairs of a code and the glyph it shows. The closing
    // bracket overwrites the last trailing space, so the table must not be empty.
    std::string differences()
    {
        std::string result = "[";

        for (const auto& glyph : extraGlyphs)
            result += std::to_string (glyph.code) + " /" + std::string (glyph.glyphName) + " ";

        result.back() = ']';
        return result;
    }

    /** A cyan band with the maker's name, the title in dark grey, the subtitle in cyan, the text
        lines and a small footer.
    */
    std::string pageContents (const TitlePage& page)
    {
        std::string contents = "0.16 0.67 0.80 rg\n0 782 595 60 re f\n"
                               "BT\n1 g\n/F1 12 Tf\n56 806 Td\n(KORVEL) Tj\nET\n"
                               "BT\n0.11 0.13 0.16 rg\n/F1 22 Tf\n56 720 Td\n" + pdfString (page.title) + " Tj\n"
                               "0.16 0.67 0.80 rg\n/F2 14 Tf\n0 -28 Td\n" + pdfString (page.subtitle) + " Tj\n"
                               "0.25 0.27 0.30 rg\n/F2 11 Tf\n0 -24 Td\n";

        // Td moves relative to the previous line start: the title sits at y 720, the subtitle at
        // 692 and the first text line at 692 - 24 - 16 = 652. Nothing is wrapped, so the lines
        // must be short and few enough to stay above the footer at 48.
        for (const auto& line : page.lines)
            contents += "0 -16 Td\n" + pdfString (line) + " Tj\n";

        return contents + "ET\nBT\n0.45 g\n/F2 9 Tf\n56 48 Td\n" + pdfString (page.footer) + " Tj\nET\n";
    }

    // Length counts the contents alone, not the line break before endstream. With empty contents
    // the result is the bare frame, which makePdf measures.
    std::string streamObject (int number, std::string_view contents)
    {
        return std::to_string (number) + " 0 obj\n<< /Length " + std::to_string (contents.size()) + " >>\nstream\n"
                 + std::string (contents) + "\nendstream\nendobj\n";
    }

    // Table entries must be exactly 20 bytes, which takes ten-digit offsets. std::min keeps the
    // subtraction from wrapping when the number is wider than the field.
    std::string zeroPadded (std::size_t value, std::size_t width)
    {
        auto digits = std::to_string (value);
        return std::string (width - std::min (width, digits.size()), '0') + digits;
    }

    // A draw gives eight bytes, lowest first, so the last one may overshoot by up to seven; resize
    // cuts them off.
    std::string randomBytes (Random& random, std::size_t count)
    {
        std::string bytes;
        bytes.reserve (count + 8);

        while (bytes.size() < count)
        {
            auto value = random.next();

            for (int i = 0; i < 8; ++i, value >>= 8)
                bytes.push_back ((char) value);
        }

        bytes.resize (count);
        return bytes;
    }

    std::string hexBytes (Random& random, std::size_t count)
    {
        static constexpr std::string_view digits = "0123456789abcdef";
        std::string hex;

        for (auto byte : randomBytes (random, count))
        {
            hex += digits[((unsigned char) byte) >> 4];
            hex += digits[((unsigned char) byte) & 15];
        }

        return hex;
    }
}

std::string makePdf (const TitlePage& page, std::size_t size, std::uint64_t seed)
{
    Random random (seed);
    const std::string modified = "(D:20240612120000Z)";
    const std::string fontEncoding = " /Encoding 4 0 R >>\nendobj\n";

    // Objects 1 to 7 and 9; object 8 is the private data, written last, before the cross-reference table.
    std::array<std::string, 10> objects;
    objects[1] = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Lang (" + page.languageTag + ") >>\nendobj\n";
    objects[2] = "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    objects[3] = "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]\n"
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 7 0 R\n"
                 "/PieceInfo << /KORVEL << /LastModified " + modified + " /Private 8 0 R >> >> /LastModified " + modified + " >>\nendobj\n";
    objects[4] = "4 0 obj\n<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences " + differences() + " >>\nendobj\n";
    objects[5] = "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold" + fontEncoding;
    objects[6] = "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + fontEncoding;
    objects[7] = streamObject (7, pageContents (page));
    objects[9] = "9 0 obj\n<< /Title " + pdfTextString (page.title) + " /Author (KORVEL) /Subject (SOLAR CANYON 1.0.15) >>\nendobj\n";

    std::string document = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::array<std::size_t, 10> offsets {};

    for (int number : { 1, 2, 3, 4, 5, 6, 7, 9 })
    {
        offsets[(std::size_t) number] = document.size();
        document += objects[(std::size_t) number];
    }

    // Object 8 is not written yet, but its start is already fixed, and the table needs it.
    offsets[8] = document.size();
    const auto identifier = hexBytes (random, 16);
    const auto tail = [&] (std::size_t tableOffset)
    {
        std::string text = "xref\n0 10\n0000000000 65535 f \n";

        for (std::size_t number = 1; number < offsets.size(); ++number)
            text += zeroPadded (offsets[number], 10) + " 00000 n \n";

        return text + "trailer\n<< /Size 10 /Root 1 0 R /Info 9 0 R /ID [<" + identifier + "> <" + identifier + ">] >>\n"
                 "startxref\n" + std::to_string (tableOffset) + "\n%%EOF\n";
    };

    // The lengths written in the filler's dictionary and after startxref depend on the filler's
    // own length; a few rounds settle them.
    std::size_t fillerLength = 0;

    for (int round = 0; round < 4; ++round)
    {
        // The empty frame already contains one digit, the 0 of its Length, hence the - 1.
        const auto objectLength = streamObject (8, {}).size() + std::to_string (fillerLength).size() - 1 + fillerLength;
        const auto total = offsets[8] + objectLength + tail (offsets[8] + objectLength).size();

        if (total == size)
        {
            document += streamObject (8, randomBytes (random, fillerLength));
            return document + tail (offsets[8] + objectLength);
        }

        // Keeps the unsigned subtraction below from wrapping. In the first round it means that the
        // document is too large even without filler.
        if (total > size + fillerLength)
            break;

        // If the document without filler took 2,000 bytes and 100,000 were wanted, the first guess
        // is 98,000. The longer numbers then add 5 bytes, four in Length and one after startxref,
        // so the next guess is 97,995, which fits.
        fillerLength = fillerLength + size - total;
    }

    throw std::invalid_argument ("a PDF document cannot be made at the requested size");
}
}
