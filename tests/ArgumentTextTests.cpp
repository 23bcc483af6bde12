#include "app/ArgumentText.h"

#include "engine/common/PathText.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

using nativeInstaller::bytesOfText;
using nativeInstaller::holdsForeignBytes;
using nativeInstaller::textOfBytes;

// Every argument's bytes come back out of the text unchanged; only the bytes that are not well-formed
// UTF-8 are held apart, so that the folder rule can refuse them.
TEST (ArgumentText, bytesComeBackExactly)
{
    struct Case { const char* bytes; bool foreign; };

    const Case cases[] {
        { "/VST3DIR=/plain",                                false },
        { "M\xc3\xb3j \xe2\x80\x94 \xf0\x9f\x8e\xb9",       false },   // beyond the BMP too
        { "e\xcc\x81",                                      false },   // a combining mark
        { "\xef\xbf\xbd",                                   false },   // U+FFFD itself is a character
        { "a\xff" "b",                                      true },
        { "a\xc3",                                          true },    // cut short at the end
        { "a\xc3(",                                         true },
        { "\xc0\xaf",                                       true },    // an overlong "/"
        { "\xe0\x80\xaf",                                   true },    // another
        { "\xed\xa0\x80",                                   true },    // a surrogate
        { "\xed\xb3\xbf",                                   true },    // the surrogate that holds 0xFF
        { "\xf4\x90\x80\x80",                               true },    // above U+10FFFF
        { "\x80",                                           true },
    };

    for (auto& c : cases)
    {
        const auto text = textOfBytes (c.bytes);
        EXPECT_EQ (bytesOfText (text), std::string (c.bytes)) << "bytes: " << c.bytes;
        EXPECT_EQ (holdsForeignBytes (text), c.foreign) << "bytes: " << c.bytes;
        EXPECT_FALSE (holdsForeignBytes (text) && text.contains ("/")) << "an overlong form is never a slash: " << c.bytes;
    }
}

TEST (ArgumentText, eachArgumentStaysOneToken)
{
    const char* arguments[] { "installer", "/S", "/VST3DIR=/My Plug", "/VST3DIR=/My\tPlug", "",
                              "\"/VST3DIR=/quoted\"", "/VST3DIR=/x\xffy" };

    const auto taken = argumentsOf (7, arguments);
    ASSERT_EQ (taken.size(), 6);
    EXPECT_EQ (taken[1], "/VST3DIR=/My Plug");
    EXPECT_EQ (taken[2], "/VST3DIR=/My\tPlug");
    EXPECT_EQ (taken[3], "");
    EXPECT_EQ (taken[4], "\"/VST3DIR=/quoted\"");
    EXPECT_EQ (bytesOfText (taken[5]), "/VST3DIR=/x\xffy");
}
