/*
 * Turns the raw arguments into one text in two steps: each is decoded on its own, then quoted if
 * white space would split it, and the results are joined.
 */
#include "app/ArgumentText.h"

namespace
{
    bool isContinuation (unsigned char byte)
    {
        return (byte & 0xc0) == 0x80;
    }

    // The length of the well-formed UTF-8 sequence at the start of the bytes, or 0 when there is none
    // there: no overlong forms, no surrogates, nothing above U+10FFFF.
    int sequenceLength (const unsigned char* bytes)
    {
        const auto lead = bytes[0];

        if (lead < 0x80)
            return 1;

        const auto length = lead >= 0xc2 && lead <= 0xdf ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;

        // The second byte's range is narrower after these leads.
        const unsigned char low  = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        // For example, ed a0 80 would encode the surrogate U+D800 and fails here, since after ed
        // the second byte may reach only 9f.
        const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;

        // The terminating zero lies below every lower bound, so a sequence cut short by the end of
        // the text fails at that zero and nothing after it is read.
        if (length == 0 || bytes[1] < low || bytes[1] > high)
            return 0;

        for (int i = 2; i < length; ++i)
            if (! isContinuation (bytes[i]))
                return 0;

        return length;
    }

    juce::String quotedWhereItWouldSplit (const juce::String& argument)
    {
        // An argument already in quotes stays as it is, which avoids a second pair around it.
        return argument.containsAnyOf (" \t\r\n") && ! argument.isQuotedString() ? argument.quoted ('"') : argument;
    }
}

juce::String decodeUtf8Strictly (const char* bytes)
{
    static constexpr char replacement[] = "\xef\xbf\xbd";
    juce::MemoryOutputStream text;

    for (auto* next = reinterpret_cast<const unsigned char*> (bytes); *next != 0;)
    {
        const auto length = sequenceLength (next);

        if (length == 0)
            text.write (replacement, 3);
        else
            text.write (next, (size_t) length);

        // A bad sequence costs one byte at a time: e2 82 41 gives two replacements and then "A".
        next += juce::jmax (1, length);
    }

    return text.toUTF8();
}

juce::String commandLineText (int argc, const char* const* argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (quotedWhereItWouldSplit (decodeUtf8Strictly (argv[i])));

    return arguments.joinIntoString (" ");
}
