/*
 * Checks how shortenedInTheMiddle cuts a path to a given width. One test pins the exact text at
 * chosen widths, the other sweeps many widths over awkward paths and checks rules for the results.
 * Both measure with the very font they pass in, so that the widths are comparable.
 */
#include "ui/MiddleShortening.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    const juce::String ellipsis = juce::String::charToString (0x2026);

    class MiddleShortening : public ::testing::Test
    {
    protected:
        float widthOf (const juce::String& text) const { return font.getStringWidthFloat (text); }

        const juce::Font font { 18.0f };
    };
}

// Folders leave the middle one by one; the path's start and its last part stay.
TEST_F (MiddleShortening, foldersLeaveFromTheMiddle)
{
    const juce::String path ("/Users/me/Library/Audio/Plug-Ins/VST3");

    const juce::String steps[] {
        path,
        "/Users/me/Library/" + ellipsis + "/Plug-Ins/VST3",
        "/Users/me/Library/" + ellipsis + "/VST3",
        "/Users/me/" + ellipsis + "/VST3",
        "/Users/" + ellipsis + "/VST3",
        "/" + ellipsis + "/VST3",
    };

    // Each step is asked for at its own measured width, so an exact fit must be accepted and no
    // further folder dropped.
    for (auto& step : steps)
    {
        EXPECT_EQ (shortenedInTheMiddle (path, font, widthOf (step)), step);
        EXPECT_EQ (shortenedInTheMiddle (path, font, widthOf (step) + 0.5f), step) << "a little room to spare changes nothing";
    }
}

// Every result fits, keeps the path's first and last characters, and is the path itself when that fits.
TEST_F (MiddleShortening, everyResultFits)
{
    const juce::String paths[] {
        "/Users/me/Library/Audio/Plug-Ins/VST3",
        juce::String::fromUTF8 ("/Volumes/Mój dysk/Wtyczki VST3/.old-Solar Canyon.vst3"),
        "/" + juce::String::repeatedString ("x", 300),
        "relative/VST3",
        "/a",
    };

    for (auto& path : paths)
    {
        // The sweep runs up to 40 units past the full width, so the case where the path fits is
        // reached too.
        for (auto width = 20.0f; width < widthOf (path) + 40.0f; width += 7.0f)
        {
            const auto shortened = shortenedInTheMiddle (path, font, width);
            const auto where = path + " in " + juce::String (width);

            if (widthOf (path) <= width)
            {
                EXPECT_EQ (shortened, path) << where;
                continue;
            }

            EXPECT_LE (widthOf (shortened), width) << where;
            EXPECT_TRUE (shortened.contains (ellipsis)) << where;

            // A result of one or two characters holds the ellipsis and at most one other, so it
            // cannot show both ends.
            if (shortened.length() > 2)
            {
                EXPECT_EQ (shortened[0], path[0]) << where;
                EXPECT_EQ (shortened.getLastCharacter(), path.getLastCharacter()) << where;
            }
        }
    }
}
