/*
 * Checks how raw program arguments become text: decodeUtf8Strictly is tried on valid and broken
 * byte sequences, and commandLineText on a whole argument array.
 */
#include "app/ArgumentText.h"

#include <gtest/gtest.h>

TEST (ArgumentText, bytesThatAreNotUtf8BecomeReplacementCharacters)
{
    const juce::String replacement = juce::String::charToString (0xfffd);

    struct Case { const char* bytes; juce::String text; };

    // Each byte that cannot be decoded gives its own replacement character, and decoding resumes
    // at the next byte: "a\xc3(" keeps its bracket. The literal "a\xff" "b" is split because b
    // would otherwise be read as a hex digit.
    const Case cases[] {
        { "/VST3DIR=/plain",         "/VST3DIR=/plain" },
        { "M\xc3\xb3j \xe2\x80\x94 \xf0\x9f\x8e\xb9", juce::String::fromUTF8 ("M\xc3\xb3j \xe2\x80\x94 \xf0\x9f\x8e\xb9") },
        { "a\xff" "b",               "a" + replacement + "b" },
        { "a\xc3",                   "a" + replacement },                          // cut short at the end
        { "a\xc3(",                  "a" + replacement + "(" },
        { "\xc0\xaf",                replacement + replacement },                  // an overlong "/"
        { "\xe0\x80\xaf",            replacement + replacement + replacement },    // another
        { "\xed\xa0\x80",            replacement + replacement + replacement },    // a surrogate
        { "\xf4\x90\x80\x80",        replacement + replacement + replacement + replacement },   // above U+10FFFF
        { "\x80",                    replacement },
    };

    for (auto& c : cases)
        EXPECT_EQ (decodeUtf8Strictly (c.bytes), c.text) << "bytes: " << c.bytes;
}

TEST (ArgumentText, argumentsThatWouldSplitAreQuotedWhole)
{
    const char* arguments[] { "installer", "/S", "/VST3DIR=/My Plug", "/VST3DIR=/My\tPlug", "/VST3DIR=/My\nPlug",
                              "\"/VST3DIR=/quoted already\"", "/VST3DIR=/x\xffy" };

    // The count of seven includes the program name, which is left out of the result. Tabs and
    // newlines cause quoting as spaces do, and an argument already in quotes gets no second pair.
    EXPECT_EQ (commandLineText (7, arguments),
               "/S \"/VST3DIR=/My Plug\" \"/VST3DIR=/My\tPlug\" \"/VST3DIR=/My\nPlug\" \"/VST3DIR=/quoted already\" /VST3DIR=/x"
                   + juce::String::charToString (0xfffd) + "y");
}
