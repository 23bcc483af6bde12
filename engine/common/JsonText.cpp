/*
 * Turns a juce::var into one line of JSON, and joins the UTF-16 halves in strings that JUCE's
 * parser has read. jsonText hands an empty string to write, which appends to it and calls itself
 * for array elements and property values, while writeString quotes strings and property names
 * alike. textFromJson is the reading side: it takes a value already parsed, not JSON text.
 */
#include "engine/common/JsonText.h"

#include "engine/common/PathText.h"

namespace nativeInstaller
{
    namespace
    {
        bool isHighHalf (juce::juce_wchar c)    { return c >= 0xd800 && c <= 0xdbff; }
        bool isLowHalf (juce::juce_wchar c)     { return c >= 0xdc00 && c <= 0xdfff; }

        void writeString (juce::String& out, const juce::String& text)
        {
            out << '"';

            for (auto character = text.getCharPointer(); ! character.isEmpty();)
            {
                // Kept so that the character's own UTF-8 can be copied as the text between the two
                // pointers.
                const auto start = character;
                const auto c = character.getAndAdvance();

                // The first case that fits is taken. A byte held as U+DCFF goes to the case for
                // halves: bytesOfText gives 0xFF, escapedPath the text "\xFF", and the doubled
                // backslash makes that "\\xFF", since "\x" is no JSON escape.
                if (c == '"')                   out << "\\\"";
                else if (c == '\\')             out << "\\\\";
                else if (c == '\n')             out << "\\n";
                else if (c == '\r')             out << "\\r";
                else if (c == '\t')             out << "\\t";
                else if (c < 0x20 || c == 0x7f) out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else if (isLowHalf (c) || isHighHalf (c))
                    out << escapedPath (bytesOfText (juce::String (start, character))).replace ("\\", "\\\\");
                else
                    out << juce::String (start, character);
            }

            out << '"';
        }

        void write (juce::String& out, const juce::var& value)
        {
            if (value.isVoid() || value.isUndefined())
                out << "null";
            else if (value.isBool())
                out << ((bool) value ? "true" : "false");
            else if (value.isString())
                writeString (out, value.toString());
            else if (const auto* array = value.getArray())
            {
                out << '[';

                for (int i = 0; i < array->size(); ++i)
                {
                    out << (i == 0 ? "" : ", ");
                    write (out, array->getReference (i));
                }

                out << ']';
            }
            else if (auto* object = value.getDynamicObject())
            {
                out << '{';
                auto first = true;

                for (auto& property : object->getProperties())
                {
                    out << (first ? "" : ", ");
                    writeString (out, property.name.toString());
                    out << ": ";
                    write (out, property.value);
                    first = false;
                }

                out << '}';
            }
            else
                out << juce::JSON::toString (value);
        }
    }

    juce::String jsonText (const juce::var& value)
    {
        juce::String out;
        write (out, value);
        return out;
    }

    juce::String textFromJson (const juce::var& value)
    {
        const auto text = value.toString();
        juce::String joined;

        for (auto character = text.getCharPointer(); ! character.isEmpty();)
        {
            const auto c = character.getAndAdvance();

            // Halves 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. At the end
            // of the text the look ahead meets the terminating null, so a high half without its
            // partner stays as it is.
            if (isHighHalf (c) && isLowHalf (*character))
                joined += juce::String::charToString (0x10000 + ((c - 0xd800) << 10) + (character.getAndAdvance() - 0xdc00));
            else
                joined += juce::String::charToString (c);
        }

        return joined;
    }
}
