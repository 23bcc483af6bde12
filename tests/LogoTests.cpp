/*
 * Checks the logo as text and as painted pixels. A strict reader splits the outline string into
 * lists of points and turns malformed tokens into test failures; tests use those lists to count
 * sub-paths, compare their bounds and pick pixels to sample. The lists are indexed by position,
 * since the last two of the eight are the holes of the first two. The painting tests draw into a
 * cleared image, so a non-zero alpha means that the drawing reached that pixel.
 */
#include "ui/Logo.h"
#include "ui/LogoOutline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace nativeInstaller;

namespace
{
    using SubPath = std::vector<juce::Point<float>>;

    const juce::Colour logoColour (0xff00bedc);

    // Both searches must find the dot three characters before the end, which leaves one dot and
    // two decimals: "2030.60" has length 7 and its dot at index 4. ".50" fails because no digit
    // precedes the dot, and an empty token because the search returns -1.
    bool isCoordinate (const juce::String& token)
    {
        const auto point = token.indexOfChar ('.');
        return point > 0 && point == token.length() - 3 && point == token.lastIndexOfChar ('.')
            && token.containsOnly ("0123456789.");
    }

    // Reads the outline in its strict form, "m x y l x y ... z" for each sub-path, and reports every
    // token that breaks it.
    std::vector<SubPath> readSubPaths (const juce::String& outline)
    {
        const auto tokens = juce::StringArray::fromTokens (outline, " ", "");
        std::vector<SubPath> subPaths;
        int i = 0;

        auto coordinate = [&]
        {
            // The index moves on even when the token is bad, so the loops below come to an end.
            // Past the last token JUCE returns an empty string, which isCoordinate() rejects, so a
            // truncated outline is reported.
            const auto& token = tokens[i++];

            if (! isCoordinate (token))
                ADD_FAILURE() << "token " << i - 1 << " \"" << token << "\" is not a two-decimal number";

            return token.getFloatValue();
        };

        auto point = [&]
        {
            // x is read into a variable first because C++ leaves open the order in which function
            // arguments are evaluated.
            const auto x = coordinate();
            return juce::Point<float> (x, coordinate());
        };

        while (i < tokens.size())
        {
            if (tokens[i++] != "m")
            {
                ADD_FAILURE() << "token " << i - 1 << " \"" << tokens[i - 1] << "\" should start a sub-path";
                break;
            }

            subPaths.push_back ({ point() });

            if (tokens[i++] != "l")
                ADD_FAILURE() << "sub-path " << subPaths.size() << " has no line marker after its start";

            while (i < tokens.size() && tokens[i] != "z")
                subPaths.back().push_back (point());

            if (tokens[i++] != "z")
                ADD_FAILURE() << "sub-path " << subPaths.size() << " is not closed";
        }

        return subPaths;
    }

    juce::Rectangle<float> boundsOf (const SubPath& subPath)
    {
        return juce::Rectangle<float>::findAreaContainingPoints (subPath.data(), (int) subPath.size());
    }

    juce::Image drawLogo (int width, int height, juce::Rectangle<int> area)
    {
        // The last argument clears the image to transparent; the alpha checks rely on that.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        drawKorvelLogo (g, area);
        return image;
    }

    juce::Rectangle<int> paintedPixels (const juce::Image& image)
    {
        // Starts empty, and a union with an empty rectangle gives the other one, so the origin is
        // not drawn into the result.
        juce::Rectangle<int> painted;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    painted = painted.getUnion ({ x, y, 1, 1 });

        return painted;
    }

    bool isPainted (const juce::Image& image, juce::Point<float> p)
    {
        return image.getPixelAt ((int) p.x, (int) p.y).getAlpha() != 0;
    }
}

TEST (LogoOutline, IsOneLineOfMoveLineCloseTokensWithTwoDecimalNumbers)
{
    const juce::String outline (korvelLogoOutline);

    EXPECT_TRUE (outline.startsWith ("m "));
    EXPECT_TRUE (outline.endsWith (" z"));
    EXPECT_FALSE (outline.contains ("  "));
    EXPECT_TRUE (outline.containsOnly ("0123456789. mlz"));

    const auto subPaths = readSubPaths (outline);
    ASSERT_EQ (subPaths.size(), 8u);

    // The closing point is written out before "z", so the last point must equal the first exactly.
    for (size_t i = 0; i < subPaths.size(); ++i)
        EXPECT_EQ (subPaths[i].back(), subPaths[i].front()) << "sub-path " << i << " ends away from its start";
}

TEST (LogoOutline, EndsWithTheHolesOfTheFirstTwoSubPaths)
{
    const auto subPaths = readSubPaths (korvelLogoOutline);
    ASSERT_EQ (subPaths.size(), 8u);

    EXPECT_TRUE (boundsOf (subPaths[0]).contains (boundsOf (subPaths[6])));
    EXPECT_TRUE (boundsOf (subPaths[1]).contains (boundsOf (subPaths[7])));
}

TEST (LogoOutline, ParsesToThePathWithTheFixedInkBounds)
{
    juce::Path path;
    path.restoreFromString (korvelLogoOutline);
    const auto bounds = path.getBounds();

    EXPECT_NEAR (bounds.getX(), 14.41f, 0.005f);
    EXPECT_NEAR (bounds.getY(), 9.44f, 0.005f);
    EXPECT_NEAR (bounds.getRight(), 2030.6f, 0.005f);
    EXPECT_NEAR (bounds.getBottom(), 419.48f, 0.005f);
}

// The painted pixels lie within the ink bounds fitted into the area, up to one pixel of anti-aliasing,
// and reach them on all four sides; everything else stays transparent.
TEST (Logo, FillsTheInkSpanOfTheAreaWithProportionsKept)
{
    struct Case
    {
        const char* use;
        int imageWidth, imageHeight;
        juce::Rectangle<int> area;
        float inkLeft, inkRight, inkTop, inkBottom;
    };

    // In the first case the scale is the smaller of 140 / 2048 and 30 / 426, about 0.06836. The
    // ink then starts at 37 + 14.41 * 0.06836 = 37.985, and half of the spare height of 0.88 goes
    // above it, which gives a top of 35 + 0.44 + 0.645 = 36.085.
    const Case cases[] = {
        { "panel header", 1000, 650, { 37, 35, 140, 30 }, 37.985f, 175.811f, 36.085f, 64.115f },
        { "window icon", 64, 64, { 2, 25, 60, 13 }, 2.422f, 61.490f, 25.536f, 37.549f },
        { "tall area, centred vertically", 120, 220, { 10, 10, 100, 200 }, 10.704f, 109.150f, 100.061f, 120.082f },
        { "wide area, centred horizontally", 600, 50, { 0, 0, 600, 50 }, 181.504f, 418.146f, 1.108f, 49.235f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.use);
        const auto painted = paintedPixels (drawLogo (c.imageWidth, c.imageHeight, c.area));

        EXPECT_NEAR ((float) painted.getX(), c.inkLeft, 1.0f);
        EXPECT_NEAR ((float) painted.getRight(), c.inkRight, 1.0f);
        EXPECT_NEAR ((float) painted.getY(), c.inkTop, 1.0f);
        EXPECT_NEAR ((float) painted.getBottom(), c.inkBottom, 1.0f);
    }
}

TEST (Logo, PaintsInTheLogoColour)
{
    const auto image = drawLogo (1000, 650, { 37, 35, 140, 30 });
    int opaquePixels = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // Edge pixels are blended and only partly opaque, so just the full ones are compared
            // with the colour.
            if (pixel.isOpaque())
            {
                ++opaquePixels;
                ASSERT_EQ (pixel, logoColour) << "at " << x << ", " << y;
            }
        }
    }

    // Keeps the test from passing on an image where no pixel was fully covered.
    EXPECT_GT (opaquePixels, 500);
}

// Drawn at one pixel per canvas unit, the counters of O and R stay unpainted while their rims are filled.
TEST (Logo, LeavesTheCountersOfOAndRUnpainted)
{
    const auto subPaths = readSubPaths (korvelLogoOutline);
    ASSERT_EQ (subPaths.size(), 8u);

    const auto image = drawLogo (2048, 426, { 0, 0, 2048, 426 });

    for (size_t i : { 0u, 1u })
    {
        const auto outer = boundsOf (subPaths[i]);
        const auto hole = boundsOf (subPaths[i + 6]);
        // Halfway between the outer left edge and the hole's left edge, at the hole's middle
        // height, which falls on the left stroke of the letter.
        const juce::Point<float> rim ((outer.getX() + hole.getX()) / 2.0f, hole.getCentreY());

        EXPECT_FALSE (isPainted (image, hole.getCentre())) << "counter " << i;
        EXPECT_TRUE (isPainted (image, rim)) << "rim " << i;
    }
}
