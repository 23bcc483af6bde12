/*
 * Finds the string stored under a key in a property list's top dictionary, and reads such a list
 * from an open descriptor into memory. The first eight bytes choose the path: data that starts
 * with the binary magic goes to a bounds-checked reader, everything else to the XML parser. The
 * binary reader settles the table's layout once, then follows object numbers through the offset
 * table to markers and their contents. Damaged data gives an empty optional on both paths.
 */
#include "engine/files/PropertyList.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        constexpr char binaryMagic[] = "bplist00";
        // The array's size counts its closing zero, which the data does not hold: 9 - 1 = 8 bytes.
        constexpr size_t magicSize = sizeof (binaryMagic) - 1;
        constexpr size_t trailerSize = 32;

        // The marker's upper four bits say an object's type; the lower four its length, or 15 when an
        // integer object after the marker holds the length.
        enum ObjectType : int { integerType = 0x1, asciiStringType = 0x5, utf16StringType = 0x6, dictionaryType = 0xd };

        juce::juce_wchar utf16UnitAt (const juce::uint8* text, juce::uint64 index)
        {
            return (juce::juce_wchar) ((text[2 * index] << 8) | text[2 * index + 1]);
        }

        // ASCII strings are taken byte by byte; UTF-16 ones are big-endian, with surrogate pairs joined
        // and a lone surrogate replaced.
        juce::String decodedString (const juce::uint8* text, juce::uint64 length, bool utf16)
        {
            std::vector<juce::juce_wchar> characters;

            for (juce::uint64 i = 0; i < length; ++i)
            {
                if (! utf16)
                {
                    characters.push_back (text[i]);
                    continue;
                }

                auto character = utf16UnitAt (text, i);

                // A joined pair takes two units, so the index moves on inside the expression: d83d
                // de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
                if (character >= 0xd800 && character < 0xdc00 && i + 1 < length
                      && utf16UnitAt (text, i + 1) >= 0xdc00 && utf16UnitAt (text, i + 1) < 0xe000)
                    character = 0x10000 + ((character - 0xd800) << 10) + (utf16UnitAt (text, ++i) - 0xdc00);
                else if (character >= 0xd800 && character < 0xe000)
                    character = 0xfffd;

                characters.push_back (character);
            }

            // CharPointer_UTF32 carries no length, so the text has to end in a zero.
            characters.push_back (0);
            return juce::String (juce::CharPointer_UTF32 (characters.data()));
        }

        // Reads the binary form: the objects after the magic, then the table of their offsets, then a
        // trailer of 32 bytes that says how wide offsets and references are, how many objects there are,
        // which is the top one and where the table begins. Every number read is checked against the data.
        class BinaryPropertyList
        {
        public:
            explicit BinaryPropertyList (const juce::MemoryBlock& block)
                : bytes (static_cast<const juce::uint8*> (block.getData())), size (block.getSize())
            {
                // Keeps the subtraction below from wrapping round when the data is shorter than a
                // trailer.
                if (size < magicSize + trailerSize)
                    return;

                const auto trailer = size - trailerSize;
                offsetSize = bytes[trailer + 6];
                referenceSize = bytes[trailer + 7];

                if (! isWidth (offsetSize) || ! isWidth (referenceSize))
                    return;

                objectCount = number (trailer + 8, 8, size);
                topObject = number (trailer + 16, 8, size);
                offsetTable = number (trailer + 24, 8, size);
                // The order matters: the table must begin at or before the trailer for the
                // subtraction to hold. Dividing avoids overflow with a huge count: with the
                // trailer at 68, the table at 60 and offsets of 2 bytes, at most 4 objects pass.
                valid = offsetTable >= magicSize && offsetTable <= trailer && topObject < objectCount
                     && objectCount <= (trailer - offsetTable) / offsetSize;
            }

            std::optional<juce::String> topLevelString (const juce::String& key) const
            {
                if (! valid)
                    return {};

                // An entry is two references, one to its key and one to its value, so the check
                // covers both halves.
                const auto dictionary = contentsOf (topObject, dictionaryType, 2 * referenceSize);

                if (! dictionary)
                    return {};

                const auto [count, start] = *dictionary;

                // All key references come first, then the values in the same order: with 3
                // entries, 1-byte references and a start of 20, the key at 21 has its value at 24.
                // The first matching key decides, even when its value is no string.
                for (juce::uint64 i = 0; i < count; ++i)
                    if (stringOf (number (start + i * referenceSize, referenceSize, offsetTable)) == key)
                        return stringOf (number (start + (count + i) * referenceSize, referenceSize, offsetTable));

                return {};
            }

        private:
            struct Contents
            {
                juce::uint64 count, start;
            };

            static bool isWidth (juce::uint64 width)
            {
                // Zero would break the divisions by a width, and more than 8 bytes would not fit
                // the 64-bit result.
                return width >= 1 && width <= 8;
            }

            // The big-endian number of this width at this place; all ones, which no place or object
            // number can be, when it does not end before the limit.
            juce::uint64 number (juce::uint64 at, juce::uint64 width, juce::uint64 limit) const
            {
                // Compares with the room left rather than adding, since at + width could wrap
                // round for damaged data.
                if (at > limit || width > limit - at)
                    return std::numeric_limits<juce::uint64>::max();

                juce::uint64 value = 0;

                for (juce::uint64 i = 0; i < width; ++i)
                    value = (value << 8) | bytes[at + i];

                return value;
            }

            std::optional<juce::uint64> offsetOf (juce::uint64 object) const
            {
                if (object >= objectCount)
                    return {};

                // The object number is below a count already checked against the table's room, so
                // the product cannot overflow.
                const auto offset = number (offsetTable + object * offsetSize, offsetSize, size - trailerSize);
                return offset >= magicSize && offset < offsetTable ? std::optional (offset) : std::nullopt;
            }

            // How many elements of this many bytes the object holds, and where they begin, when it is
            // of this type and they lie among the objects.
            std::optional<Contents> contentsOf (juce::uint64 object, int type, juce::uint64 elementSize) const
            {
                const auto offset = offsetOf (object);

                if (! offset || bytes[*offset] >> 4 != type)
                    return {};

                // A marker of 0x53 is an ASCII string of 3 characters that begin at the next byte.
                Contents contents { bytes[*offset] & 0xfu, *offset + 1 };

                if (contents.count == 0xf)
                {
                    if (contents.start >= offsetTable || bytes[contents.start] >> 4 != integerType || (bytes[contents.start] & 0xf) > 3)
                        return {};

                    // The integer's width is a power of two: 5f 10 14 gives a width of 1 and a
                    // count of 20, with the text 3 bytes after the marker.
                    const auto width = juce::uint64 { 1 } << (bytes[contents.start] & 0xf);
                    contents.count = number (contents.start + 1, width, offsetTable);
                    contents.start += 1 + width;
                }

                // Also catches a length that ran past the objects, as its count is then all ones.
                if (contents.start > offsetTable || contents.count > (offsetTable - contents.start) / elementSize)
                    return {};

                return contents;
            }

            std::optional<juce::String> stringOf (juce::uint64 object) const
            {
                // The count is in characters or 16-bit units, not bytes, hence an element size of
                // 2 for UTF-16.
                for (const auto utf16 : { false, true })
                    if (const auto text = contentsOf (object, utf16 ? utf16StringType : asciiStringType, utf16 ? 2 : 1))
                        return decodedString (bytes + text->start, text->count, utf16);

                return {};
            }

            // Not owned: the block given to the constructor must outlive the reader.
            const juce::uint8* bytes;
            juce::uint64 size, offsetSize = 0, referenceSize = 0, objectCount = 0, topObject = 0, offsetTable = 0;
            // Stays false until every trailer check has passed; topLevelString looks at it before
            // using the other fields.
            bool valid = false;
        };

        std::optional<juce::String> xmlPropertyListString (const juce::MemoryBlock& propertyList, const juce::String& key)
        {
            const auto document = juce::parseXML (propertyList.toString());
            const auto* dictionary = document != nullptr ? document->getChildByName ("dict") : nullptr;

            if (dictionary == nullptr)
                return {};

            // Keys and values are siblings here, a value being the element right after its key. A
            // match without a string after it does not end the search.
            for (auto* child = dictionary->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                if (child->hasTagName ("key") && child->getAllSubText() == key)
                    if (auto* value = child->getNextElement(); value != nullptr && value->hasTagName ("string"))
                        return value->getAllSubText();

            return {};
        }
    }

    std::optional<juce::String> propertyListString (const juce::MemoryBlock& propertyList, const juce::String& key)
    {
        const auto isBinary = propertyList.getSize() >= magicSize
                           && std::memcmp (propertyList.getData(), binaryMagic, magicSize) == 0;

        return isBinary ? BinaryPropertyList (propertyList).topLevelString (key)
                        : xmlPropertyListString (propertyList, key);
    }

    std::optional<juce::MemoryBlock> propertyListIn (int descriptor)
    {
        constexpr off_t largestPropertyList = 1024 * 1024;
        struct stat status {};

        if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode) || status.st_size > largestPropertyList)
            return {};

        // Sized once from the status, so bytes appended later are not read; an empty file gives an
        // empty block.
        juce::MemoryBlock contents { (size_t) status.st_size };
        size_t done = 0;

        while (done < contents.getSize())
        {
            // Reading starts at the descriptor's current position and moves it, so the caller must
            // hand it over at the file's start. One call may return fewer bytes than asked for,
            // hence the loop.
            const auto count = ::read (descriptor, static_cast<char*> (contents.getData()) + done, contents.getSize() - done);

            // Zero here means the file ended before its reported size; a partial list is not
            // returned.
            if (count <= 0)
                return {};

            done += (size_t) count;
        }

        return contents;
    }
}
