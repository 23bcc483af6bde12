/*
 * Checks propertyListString, which looks up the string at one key of a property list, on binary
 * lists put together byte by byte and on short XML texts. The helpers encode strings, BinaryList
 * lays out header, objects, offset table and trailer, and its fields let a case put a wrong number
 * in one place while the rest stays valid. Whatever is damaged, cut short or not a string must
 * give no value.
 */
#include "engine/files/PropertyList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    constexpr auto versionKey = "CFBundleShortVersionString";

    // Writes the length in the long form, even for short text: the low four bits 0xf say that an
    // integer follows, and 0x10 marks an integer of one byte. The text may have up to 255
    // characters; "1.0.3" takes 3 + 5 = 8 bytes.
    Bytes asciiString (const std::string& text)
    {
        Bytes object { (juce::uint8) (0x50 | 0xf), 0x10, (juce::uint8) text.size() };

        for (auto character : text)
            object.push_back ((juce::uint8) character);

        return object;
    }

    // Keeps the count in the low four bits of the marker, so it takes at most 14 units, as 15
    // would announce a separate length. The units are written high byte first, as the format
    // requires.
    Bytes utf16String (std::initializer_list<juce::uint16> units)
    {
        Bytes object { (juce::uint8) (0x60 | units.size()) };

        for (auto unit : units)
        {
            object.push_back ((juce::uint8) (unit >> 8));
            object.push_back ((juce::uint8) unit);
        }

        return object;
    }

    // A binary property list of these objects, with one-byte offsets and references, whose top object
    // is the first: a dictionary of one key (object 1) and its value (object 2) unless told otherwise.
    struct BinaryList
    {
        std::vector<Bytes> objects;
        // The two sizes change what the trailer states and not what is written: table and
        // references stay one byte wide.
        juce::uint8 topObject = 0, offsetSize = 1, referenceSize = 1;
        juce::uint8 extraObjects = 0;       // counted in the trailer beyond those written
        std::optional<juce::uint8> lastOffset;   // in place of the last object's own

        // Needs at least one object, because the last offset is read and replaced. The list has to
        // stay below 256 bytes for the offsets to fit into one byte.
        juce::MemoryBlock bytes() const
        {
            Bytes data { 'b', 'p', 'l', 'i', 's', 't', '0', '0' };
            Bytes offsets;

            for (auto& object : objects)
            {
                offsets.push_back ((juce::uint8) data.size());
                data.insert (data.end(), object.begin(), object.end());
            }

            // The table starts right after the last object; the trailer ends with this position,
            // from which a reader finds the objects.
            const auto table = data.size();

            offsets.back() = lastOffset.value_or (offsets.back());

            data.insert (data.end(), offsets.begin(), offsets.end());
            // The trailer's six unused bytes look like a string, which nothing may read.
            const Bytes trailer { 0x55, '9', '.', '9', '.', '9', offsetSize, referenceSize,
                                  0, 0, 0, 0, 0, 0, 0, (juce::uint8) (objects.size() + extraObjects),
                                  0, 0, 0, 0, 0, 0, 0, topObject,
                                  0, 0, 0, 0, 0, 0, 0, (juce::uint8) table };
            // The trailer is 32 bytes: six unused, the two widths, then object count, top object
            // and table position as eight-byte numbers, high byte first. The values here fit into
            // the last byte of each.
            data.insert (data.end(), trailer.begin(), trailer.end());
            return { data.data(), data.size() };
        }
    };

    BinaryList listOf (std::vector<Bytes> objects)
    {
        BinaryList list;
        list.objects = std::move (objects);
        return list;
    }

    // 0xd1 is a dictionary of one pair, followed by the references to its key, object 1, and its
    // value, object 2.
    BinaryList versionList (Bytes value)
    {
        return listOf ({ { 0xd1, 1, 2 }, asciiString (versionKey), std::move (value) });
    }
}

// What the binary form's checks make of a list that is damaged where a number points: nothing, never a
// read outside the data; and its strings in either encoding.
TEST (PropertyList, readsTheBinaryFormAndRefusesWhatPointsOutsideIt)
{
    struct Case { const char* what; BinaryList list; std::optional<juce::String> expected; };

    auto tooFewObjects = versionList (asciiString ("1.0.3"));
    // The trailer now claims 203 objects, so top object 3 passes a check against the count, but
    // the table holds offsets for objects 0 to 2 alone.
    tooFewObjects.extraObjects = 200;
    tooFewObjects.topObject = 3;

    auto valueInTheTrailer = versionList (asciiString ("1.0.3"));
    // Header 8, dictionary 3, key 3 + 26 = 29, value 8 and table 3 make 51, the first trailer
    // byte. What lies there reads as the string "9.9.9", so a missing check would show as a wrong
    // result.
    valueInTheTrailer.lastOffset = 8 + 3 + 29 + 8 + 3;
    auto valuePastTheData = versionList (asciiString ("1.0.3"));
    // The whole list is 83 bytes long, so 250 lies well outside it.
    valuePastTheData.lastOffset = 250;

    auto noOffsetWidth = versionList (asciiString ("1.0.3"));
    noOffsetWidth.offsetSize = 0;

    auto noReferenceWidth = versionList (asciiString ("1.0.3"));
    noReferenceWidth.referenceSize = 0;

    auto notADictionary = versionList (asciiString ("1.0.3"));
    // Object 2 is the version string itself, valid but without keys.
    notADictionary.topObject = 2;

    // The pair 0xd83d 0xde00 is one character, U+1F600, while a lone half becomes the replacement
    // character U+FFFD. In the length rows, 200 runs past the data, and 0x14 announces an integer
    // of 2^4 = 16 bytes.
    const Case cases[] {
        { "an ASCII string", versionList (asciiString ("1.0.3")), juce::String ("1.0.3") },
        { "a UTF-16 string with a surrogate pair", versionList (utf16String ({ '1', '.', '2', ' ', 0xd83d, 0xde00 })),
          juce::String (juce::CharPointer_UTF8 ("1.2 \xf0\x9f\x98\x80")) },
        { "a lone surrogate", versionList (utf16String ({ '1', 0xd83d, '2' })), juce::String (juce::CharPointer_UTF8 ("1\xef\xbf\xbd" "2")) },
        { "a value that is no string", versionList ({ 0x10, 7 }), std::nullopt },
        { "a reference past the objects", listOf ({ { 0xd1, 1, 9 }, asciiString (versionKey), asciiString ("1.0.3") }), std::nullopt },
        { "a top object past those the table holds", tooFewObjects, std::nullopt },
        { "an offset into the trailer", valueInTheTrailer, std::nullopt },
        { "an offset past the data", valuePastTheData, std::nullopt },
        { "a length past the objects", versionList ({ 0x5f, 0x10, 200, '1' }), std::nullopt },
        { "a length of a width it cannot have", versionList ({ 0x5f, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, '1' }), std::nullopt },
        { "offsets of no width", noOffsetWidth, std::nullopt },
        { "references of no width", noReferenceWidth, std::nullopt },
        { "a top object that is no dictionary", notADictionary, std::nullopt },
    };

    for (auto& c : cases)
        EXPECT_EQ (nativeInstaller::propertyListString (c.list.bytes(), versionKey), c.expected) << c.what;

    const auto whole = versionList (asciiString ("1.0.3")).bytes();

    // Tries each shorter length, from empty to one byte less than the whole. The trailer is found
    // from the end, so a cut makes other bytes take its place.
    for (size_t cut = 0; cut < whole.getSize(); ++cut)
        EXPECT_EQ (nativeInstaller::propertyListString ({ whole.getData(), cut }, versionKey), std::nullopt) << "cut at " << cut;
}

TEST (PropertyList, readsTheXmlFormsStringAtItsKeyAlone)
{
    // strlen leaves out the closing zero, so the reader gets the text alone and cannot rely on a
    // terminator.
    const auto read = [] (const char* text)
    {
        return nativeInstaller::propertyListString ({ text, strlen (text) }, versionKey);
    };

    // Another key with a string comes first, so taking the first string found would fail here. The
    // texts below have a number at the key, a version outside any dictionary, and no markup.
    EXPECT_EQ (read ("<?xml version=\"1.0\"?><plist><dict><key>CFBundleName</key><string>Solar Canyon</string>"
                     "<key>CFBundleShortVersionString</key><string>1.0.3</string></dict></plist>"), juce::String ("1.0.3"));
    EXPECT_EQ (read ("<plist><dict><key>CFBundleShortVersionString</key><integer>3</integer></dict></plist>"), std::nullopt);
    EXPECT_EQ (read ("<plist>SOLAR CANYON 1.0.14</plist>"), std::nullopt);
    EXPECT_EQ (read ("not a property list"), std::nullopt);
}
