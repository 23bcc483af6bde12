#include "UiTestSupport.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace nativeInstaller;

using uiTestSupport::near;

namespace
{
    // The theme as the panel installs it: the default look-and-feel while it lives.
    class ThemeTest : public ::testing::Test
    {
    protected:
        // Faces cached under an earlier look-and-feel would be returned without asking this theme,
        // so the cache is cleared once the theme is the default.
        ThemeTest()           { juce::LookAndFeel::setDefaultLookAndFeel (&theme); juce::Typeface::clearTypefaceCache(); }
        // This runs before the theme member is destroyed, so JUCE is not left with a default that
        // is gone.
        ~ThemeTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        juce::Image snapshot (juce::Component& component, int width, int height)
        {
            component.setLookAndFeel (&theme);
            component.setBounds (0, 0, width, height);
            auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
            // JUCE asserts when a look-and-feel is destroyed while components still use it, so the
            // component lets go of the theme here.
            component.setLookAndFeel (nullptr);
            return image;
        }

        // The extreme of a channel over a rectangle of the image, for the caption's ink.
        template <typename Measure>
        static float extreme (const juce::Image& image, juce::Rectangle<int> area, Measure measure, bool largest)
        {
            // The measures used give 0 to 1, so the first pixel replaces either starting value; an
            // empty area would return it unchanged.
            auto result = largest ? -1.0f : 2.0f;

            for (auto y = area.getY(); y < area.getBottom(); ++y)
                for (auto x = area.getX(); x < area.getRight(); ++x)
                    result = largest ? juce::jmax (result, measure (image.getPixelAt (x, y)))
                                     : juce::jmin (result, measure (image.getPixelAt (x, y)));

            return result;
        }

        Theme theme;
    };

    float brightness (juce::Colour c) { return c.getPerceivedBrightness(); }

    // The contrast ratio of two opaque colours as the accessibility guidelines define it: from 1 (the same
    // luminance) to 21 (black on white); 4.5 is what body text needs.
    float contrast (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto linear = [] (float channel)
            {
                return channel <= 0.03928f ? channel / 12.92f : std::pow ((channel + 0.055f) / 1.055f, 2.4f);
            };

            return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) + 0.0722f * linear (c.getFloatBlue());
        };

        const auto lighter = juce::jmax (luminance (a), luminance (b)), darker = juce::jmin (luminance (a), luminance (b));
        return (lighter + 0.05f) / (darker + 0.05f);
    }

    // The colour of the pixel of a rectangle of the image that is furthest in brightness from a colour:
    // a caption's ink against its body.
    juce::Colour inkAgainst (const juce::Image& image, juce::Rectangle<int> area, juce::Colour body)
    {
        auto ink = body;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                if (std::abs (brightness (image.getPixelAt (x, y)) - brightness (body)) > std::abs (brightness (ink) - brightness (body)))
                    ink = image.getPixelAt (x, y);

        return ink;
    }
}

TEST_F (ThemeTest, everyFontDrawsInAnEmbeddedFace)
{
    struct Case { juce::Font font; const char* style; };

    // The family asked for plays no part, and slant is dropped: italic alone gives Book, and bold
    // with italic gives Bold.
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

// What the painting relies on, measured on the buttons as drawn: the primary body in the accent colour,
// the secondary one apart from it; a vertical gradient, lighter at the top, enabled or not; an outline
// that stands out from the body and fades with it; and a caption that reads: dark on the accent, paper
// on the secondary body, each at a contrast that body text needs, fainter but still there when disabled.
TEST_F (ThemeTest, textButtonsAreShadedByTheirRole)
{
    std::map<bool, float> enabledContrast;

    for (auto enabled : { true, false })
    {
        for (auto primary : { true, false })
        {
            juce::TextButton button ("Next >");

            if (primary)
                button.getProperties().set ("primary", true);

            button.setEnabled (enabled);
            const auto image = snapshot (button, 94, 30);
            const auto description = juce::String (primary ? "primary" : "secondary") + (enabled ? "" : " disabled");
            const auto top = image.getPixelAt (4, 3), middle = image.getPixelAt (4, 15), bottom = image.getPixelAt (4, 27);

            EXPECT_EQ (near (middle, cyan, 24), primary) << description << " " << middle.toDisplayString (true);
            EXPECT_GT (brightness (top), brightness (middle)) << description;
            EXPECT_GT (brightness (middle), brightness (bottom)) << description;
            EXPECT_GT (contrast (image.getPixelAt (47, 0).withAlpha (1.0f), middle), 1.1f) << description << ": the outline";

            const auto ink = inkAgainst (image, { 20, 8, 54, 14 }, middle);
            const auto inkContrast = contrast (ink, middle);
            EXPECT_EQ (brightness (ink) < brightness (middle), primary) << description;

            if (enabled)
            {
                EXPECT_GE (inkContrast, 4.5f) << description;
                enabledContrast[primary] = inkContrast;

                if (! primary)
                {
                    EXPECT_TRUE (near (ink, paper, 8)) << description << " " << ink.toDisplayString (true);
                }
            }
            else
            {
                EXPECT_LT (inkContrast, enabledContrast[primary]) << description;
                EXPECT_GT (inkContrast, 1.2f) << description;
            }
        }
    }
}

TEST_F (ThemeTest, primaryPropertyMissingOrFalseIsSecondary)
{
    juce::TextButton unmarked ("Back"), marked ("Back");
    // The property is present but false, so a theme that tested only for its presence would draw
    // this button as primary and fail.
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

        // The box spans (1, 6) to (25, 30): filled inside, in the accent colour when on and, when off, in a
        // shade its outline stands out from as much as a control's edge needs; its outline of width 1 half
        // outside it, in the accent colour.
        const auto inside = image.getPixelAt (20, 26);
        EXPECT_TRUE (near (image.getPixelAt (4, 9), inside)) << description;
        EXPECT_EQ (near (inside, cyan), on) << description;

        if (! on)
        {
            EXPECT_GE (contrast (cyan, inside), 3.0f) << description;
        }

        EXPECT_TRUE (near (image.getPixelAt (13, 5), cyan.withAlpha (0.5f), 10)) << description;
        EXPECT_TRUE (near (image.getPixelAt (0, 18), cyan.withAlpha (0.5f), 10)) << description;
        EXPECT_EQ (image.getPixelAt (13, 3).getAlpha(), 0) << description;
        EXPECT_EQ (image.getPixelAt (27, 18).getAlpha(), 0) << description;

        // The tick runs (6, 18) to (11, 23) to (21, 12), dark on the accent, only while the toggle is on.
        for (auto point : { juce::Point<int> (8, 20), juce::Point<int> (11, 22), juce::Point<int> (16, 17) })
        {
            const auto pixel = image.getPixelAt (point.x, point.y);

            if (on)
                EXPECT_GE (contrast (pixel, cyan), 4.5f) << point.toString();
            else
                EXPECT_TRUE (near (pixel, inside)) << point.toString();
        }

        // The caption in paper starts at x 40 and is centred vertically.
        const auto brightest = extreme (image, { 40, 8, 200, 20 }, brightness, true);
        EXPECT_GT (brightest, 0.9f) << description;
        EXPECT_EQ (extreme (image, { 26, 0, 13, 36 }, [] (juce::Colour c) { return c.getFloatAlpha(); }, true), 0.0f);
    }
}
