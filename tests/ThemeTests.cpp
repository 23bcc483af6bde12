#include "UiTestSupport.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

using uiTestSupport::near;

namespace
{
    // The theme as the panel installs it: the default look-and-feel while it lives.
    class ThemeTest : public ::testing::Test
    {
    protected:
        ThemeTest()           { juce::LookAndFeel::setDefaultLookAndFeel (&theme); juce::Typeface::clearTypefaceCache(); }
        ~ThemeTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        juce::Image snapshot (juce::Component& component, int width, int height)
        {
            component.setLookAndFeel (&theme);
            component.setBounds (0, 0, width, height);
            auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
            component.setLookAndFeel (nullptr);
            return image;
        }

        // The extreme of a channel over a rectangle of the image, for the caption's ink.
        template <typename Measure>
        static float extreme (const juce::Image& image, juce::Rectangle<int> area, Measure measure, bool largest)
        {
            auto result = largest ? -1.0f : 2.0f;

            for (auto y = area.getY(); y < area.getBottom(); ++y)
                for (auto x = area.getX(); x < area.getRight(); ++x)
                    result = largest ? juce::jmax (result, measure (image.getPixelAt (x, y)))
                                     : juce::jmin (result, measure (image.getPixelAt (x, y)));

            return result;
        }

        Theme theme;
    };

    juce::Colour gradientAt (juce::Colour top, juce::Colour bottom, int y, int height)
    {
        return top.interpolatedWith (bottom, ((float) y + 0.5f) / (float) height);
    }

    float brightness (juce::Colour c) { return c.getPerceivedBrightness(); }
}

TEST_F (ThemeTest, everyFontDrawsInAnEmbeddedFace)
{
    struct Case { juce::Font font; const char* style; };

    const Case cases[] {
        { juce::Font (14.0f, juce::Font::bold),                           "Bold" },
        { juce::Font ("Liberation Serif", 20.0f, juce::Font::bold),       "Bold" },
        { juce::Font ("Liberation Serif", 20.0f, juce::Font::italic),     "Book" },
        { juce::Font (9.0f, juce::Font::plain),                           "Book" },
        { juce::Font ("Arial", 12.0f, juce::Font::bold | juce::Font::italic), "Bold" },
    };

    for (auto& c : cases)
    {
        const auto face = theme.getTypefaceForFont (c.font);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), "DejaVu Sans");
        EXPECT_EQ (face->getStyle(), c.style) << c.font.toString();
        EXPECT_EQ (c.font.getTypefacePtr(), face) << "fonts resolve through the default look-and-feel";
    }
}

TEST_F (ThemeTest, textButtonsAreShadedByTheirRole)
{
    struct Case { bool primary; bool enabled; juce::Colour base; juce::Colour outline; float outlineAlpha; };

    const Case cases[] {
        { true,  true,  cyan,                   cyan,                   0.9f },
        { true,  false, cyan,                   cyan,                   0.28f },
        { false, true,  juce::Colour (0xff363a3eu), juce::Colour (0xffa1a6aau), 0.9f },
        { false, false, juce::Colour (0xff363a3eu), juce::Colour (0xffa1a6aau), 0.28f },
    };

    for (auto& c : cases)
    {
        juce::TextButton button ("Next >");

        if (c.primary)
            button.getProperties().set ("primary", true);

        button.setEnabled (c.enabled);
        const auto image = snapshot (button, 94, 30);
        const auto top = c.base.brighter (0.04f);
        const auto bottom = c.base.darker (0.18f);
        const auto description = juce::String (c.primary ? "primary" : "secondary") + (c.enabled ? "" : " disabled");

        // The body keeps its vertical gradient whether or not the button is enabled.
        for (auto y : { 3, 8, 22, 27 })
            EXPECT_TRUE (near (image.getPixelAt (4, y), gradientAt (top, bottom, y, 30), 3)) << description << " y " << y;

        // The outline's stroke covers about half of the top row, above a fifth of a row of body.
        const auto expectedTopRow = top.withAlpha (0.2f).overlaidWith (c.outline.withAlpha (0.55f * c.outlineAlpha));
        EXPECT_TRUE (near (image.getPixelAt (47, 0), expectedTopRow, 16))
            << description << " " << image.getPixelAt (47, 0).toDisplayString (true) << " " << expectedTopRow.toDisplayString (true);

        // The caption: black on the primary body, paper on the secondary one, faded when disabled.
        const juce::Rectangle<int> captionArea (20, 8, 54, 14);

        if (c.primary)
        {
            const auto darkest = extreme (image, captionArea, brightness, false);
            EXPECT_NEAR (darkest, c.enabled ? 0.0f : brightness (bottom) * 0.65f, 0.12f) << description;
        }
        else
        {
            const auto brightest = extreme (image, captionArea, brightness, true);
            const auto body = brightness (gradientAt (top, bottom, 15, 30));
            EXPECT_NEAR (brightest, c.enabled ? brightness (paper) : body + (brightness (paper) - body) * 0.35f, 0.08f)
                << description;
        }
    }
}

TEST_F (ThemeTest, primaryPropertyMissingOrFalseIsSecondary)
{
    juce::TextButton unmarked ("Back"), marked ("Back");
    marked.getProperties().set ("primary", false);

    const auto a = snapshot (unmarked, 88, 30), b = snapshot (marked, 88, 30);

    for (auto y = 0; y < 30; ++y)
        for (auto x = 0; x < 88; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y));
}

TEST_F (ThemeTest, toggleIsATickBoxBeforeItsCaption)
{
    juce::ToggleButton toggle ("I accept the terms of the license agreement");

    for (auto on : { false, true })
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        const auto image = snapshot (toggle, 910, 36);
        const auto description = on ? "on" : "off";

        // The box spans (1, 6) to (25, 30): filled inside, its outline of width 1 half outside it, in cyan.
        EXPECT_TRUE (near (image.getPixelAt (20, 26), on ? cyan : juce::Colour (0xff212629u))) << description;
        EXPECT_TRUE (near (image.getPixelAt (4, 9), on ? cyan : juce::Colour (0xff212629u))) << description;
        EXPECT_TRUE (near (image.getPixelAt (13, 5), cyan.withAlpha (0.5f), 10)) << description;
        EXPECT_TRUE (near (image.getPixelAt (0, 18), cyan.withAlpha (0.5f), 10)) << description;
        EXPECT_EQ (image.getPixelAt (13, 3).getAlpha(), 0) << description;
        EXPECT_EQ (image.getPixelAt (27, 18).getAlpha(), 0) << description;

        // The tick runs (6, 18) to (11, 23) to (21, 12) in black, only while the toggle is on.
        for (auto point : { juce::Point<int> (8, 20), juce::Point<int> (11, 22), juce::Point<int> (16, 17) })
        {
            const auto pixel = image.getPixelAt (point.x, point.y);

            if (on)
                EXPECT_LT (brightness (pixel), 0.15f) << point.toString();
            else
                EXPECT_TRUE (near (pixel, juce::Colour (0xff212629u))) << point.toString();
        }

        // The caption in paper starts at x 40 and is centred vertically.
        const auto brightest = extreme (image, { 40, 8, 200, 20 }, brightness, true);
        EXPECT_GT (brightest, 0.9f) << description;
        EXPECT_EQ (extreme (image, { 26, 0, 13, 36 }, [] (juce::Colour c) { return c.getFloatAlpha(); }, true), 0.0f);
    }
}
