/*
 * Carries paths between raw bytes, JUCE text and printable lines without losing a byte.
 * utf8SequenceLength decides what counts as well-formed, and both textOfBytes and escapedPath walk
 * their input by its answer, so they agree on which bytes are foreign. bytesOfText reverses
 * textOfBytes, and the functions that take a path as text go through it before escaping.
 */
#include "engine/common/PathText.h"

namespace nativeInstaller
{
    namespace
    {
        constexpr juce::juce_wchar heldByteBase = 0xdc80;

        bool isHeldByte (juce::juce_wchar character)
        {
            return character >= heldByteBase && character <= heldByteBase + 0x7f;
        }

        void appendHex (juce::String& text, unsigned char byte)
        {
            // Padding and upper case apply to the digits alone, so 0x07 becomes "\x07" and 0xff
            // becomes "\xFF", with the "x" in lower case.
            text << "\\x" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
        }
    }

    size_t utf8SequenceLength (const std::string& bytes, size_t at)
    {
        const auto lead = (unsigned char) bytes[at];
        // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
        // and 0xF5 upwards would pass U+10FFFF: none of them may lead.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;

        if (length == 0 || at + length > bytes.size())
            return 0;

        for (size_t i = 1; i < length; ++i)
            if (((unsigned char) bytes[at + i] & 0xC0) != 0x80)
                return 0;

        // For a single byte at the very end this reads the string's terminating null; the value
        // matters only for the leads tested below.
        const auto second = (unsigned char) bytes[at + 1];

        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)     // overlong, surrogates
            || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) // overlong, past U+10FFFF
            return 0;

        return length;
    }

    juce::String textOfBytes (const std::string& bytes)
    {
        juce::String text;

        for (size_t at = 0; at < bytes.size();)
        {
            const auto length = utf8SequenceLength (bytes, at);

            // Only bytes from 0x80 up get here, so the mask loses nothing: 0xE9 gives 0x69 and is
            // held as U+DCE9. Input bytes that spell a surrogate, such as ED B3 BF, are refused as
            // a sequence and held one by one, so they cannot pass for a held byte.
            if (length == 0)
                text += juce::String::charToString (heldByteBase + ((unsigned char) bytes[at] & 0x7f));
            else
                text += juce::String::fromUTF8 (bytes.data() + at, (int) length);

            // A foreign byte moves the walk on by one only, so in C3 41 the "A" after the stray
            // 0xC3 is still read as itself.
            at += length == 0 ? 1 : length;
        }

        return text;
    }

    std::string bytesOfText (const juce::String& text)
    {
        std::string bytes;

        for (auto character = text.getCharPointer(); ! character.isEmpty();)
        {
            const auto start = character;
            const auto code = character.getAndAdvance();

            // The reverse of textOfBytes: U+DCE9 gives 0x80 + 0x69 = 0xE9. Other characters are
            // copied as the bytes they already occupy.
            if (isHeldByte (code))
                bytes += (char) (0x80 + (code - heldByteBase));
            else
                bytes.append (start.getAddress(), (size_t) (character.getAddress() - start.getAddress()));
        }

        return bytes;
    }

    bool holdsForeignBytes (const juce::String& text)
    {
        for (auto character = text.getCharPointer(); ! character.isEmpty(); ++character)
            if (isHeldByte (*character))
                return true;

        return false;
    }

    juce::String escapedPath (const std::string& bytes)
    {
        juce::String text;

        for (size_t at = 0; at < bytes.size();)
        {
            const auto byte = (unsigned char) bytes[at];
            const auto length = utf8SequenceLength (bytes, at);

            // The path's own backslashes are doubled so that they can be told from the escapes
            // added here.
            if (byte == '\\')               text << "\\\\";
            else if (byte == '\t')          text << "\\t";
            else if (byte == '\n')          text << "\\n";
            else if (byte == '\r')          text << "\\r";
            else if (byte < 0x20 || byte == 0x7F || length == 0)
                appendHex (text, byte);
            else if (length == 2 && byte == 0xC2 && (unsigned char) bytes[at + 1] <= 0x9F)
            {
                // U+0080 to U+009F are well-formed but are control characters, so both bytes are
                // written out: U+0085 becomes "\xC2\x85".
                appendHex (text, byte);
                appendHex (text, (unsigned char) bytes[at + 1]);
            }
            else
                text << juce::String::fromUTF8 (bytes.data() + at, (int) length);

            at += length == 0 ? 1 : length;
        }

        return text;
    }

    juce::String escapedPathOf (const juce::String& path)
    {
        // Held bytes must be turned back first; escaped as they stand in the text, U+DCFF would
        // show as three bytes instead of "\xFF".
        return escapedPath (bytesOfText (path));
    }

    juce::String pathLine (const juce::String& word, const juce::File& path)
    {
        return word + " " + escapedPathOf (path.getFullPathName());
    }

    juce::String pathLine (const juce::String& word, const std::string& pathBytes)
    {
        return word + " " + escapedPath (pathBytes);
    }
}
