/*
 * Renders the panel into images and checks pixels, ink bounds and widget rectangles against a
 * fixed 1000 × 650 design. The images come from panel.paint alone, which draws no child
 * components, so buttons and labels do not count as ink. Colours are checked at single pixels,
 * while the logo, caption and product name are magnified eight times and measured through
 * inkBounds, which turns pixels back into panel units.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "ui/Panel.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

using uiTestSupport::near;
using uiTestSupport::render;

namespace
{
    const juce::Colour logoColour { 0xff00bedcu };
    const juce::Colour footerRule { 0xff656b6fu };

    // The logo's ink in the header, from its outline's fixed bounds.
    constexpr auto logoInkLeft = 37.985f, logoInkRight = 175.811f;

    // The gradient runs along the diagonal: the point is projected onto the line from (0, 0) to
    // (1000, 650), giving 0 at the top left corner and 1 at the bottom right. The centre (500,
    // 325) gives 711250 / 1422500 = 0.5, the top right corner about 0.70.
    juce::Colour backgroundAt (float x, float y)
    {
        const auto proportion = (x * 1000.0f + y * 650.0f) / (1000.0f * 1000.0f + 650.0f * 650.0f);
        return juce::Colour (0xff252a2du).interpolatedWith (juce::Colour (0xff141719u), proportion);
    }

    juce::Colour headerBandAt (float x, float y)
    {
        return backgroundAt (x, y).overlaidWith (juce::Colour (0xff0c1013u).withAlpha (0.48f));
    }

    // The bounds, in panel units, of the pixels that pass a test in an image rendered at a scale from an origin.
    template <typename Test>
    juce::Rectangle<float> inkBounds (const juce::Image& image, juce::Rectangle<int> pixels, float scale,
                                      juce::Point<float> origin, Test&& test)
    {
        // Right and bottom are kept one past the last matching pixel, so a single pixel at x 64,
        // at scale 8 from origin 30, spans 38 to 38.125. Right stays at -1 when nothing matches,
        // which gives the empty rectangle.
        auto left = std::numeric_limits<int>::max(), top = left, right = -1, bottom = -1;

        for (auto y = pixels.getY(); y < pixels.getBottom(); ++y)
            for (auto x = pixels.getX(); x < pixels.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x + 1);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y + 1);
                }

        if (right < 0)
            return {};

        return juce::Rectangle<float>::leftTopRightBottom ((float) left / scale + origin.x, (float) top / scale + origin.y,
                                                            (float) right / scale + origin.x, (float) bottom / scale + origin.y);
    }

    class Painting : public ::testing::Test
    {
    protected:
        // Members are built in this order: the home stands before the panel is made and outlives
        // it, and controls refers into the panel.
        testSupport::ThrowawayHome home;
        Panel panel { Language::english, Wording::install };
        PanelControls& controls = panel.getControls();
    };
}

TEST_F (Painting, everyPixelIsPaintedInsideTheDesign)
{
    // Drawn into a larger transparent image: opaque inside 1000 × 650 and untouched outside it.
    const auto image = render (1010, 660, [this] (juce::Graphics& g) { panel.paint (g); });

    // Alpha must drop from 255 to 0 between x 999 and 1000 and between y 649 and 650, so a half
    // covered edge pixel fails too. ASSERT stops at the first wrong pixel instead of reporting up
    // to 666600.
    for (auto y = 0; y < 660; ++y)
        for (auto x = 0; x < 1010; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), x < 1000 && y < 650 ? 255 : 0) << x << ", " << y;
}

TEST_F (Painting, backdropBandsAndRules)
{
    const auto image = render (1000, 650, [this] (juce::Graphics& g) { panel.paint (g); });

    // The cyan rule fills rows 109 and 110, the footer rule row 557 alone. Expected background
    // colours are taken at pixel centres, hence the added 0.5.
    for (auto x : { 0, 5, 300, 459, 500, 800, 999 })
    {
        EXPECT_EQ (image.getPixelAt (x, 109), cyan) << x;
        EXPECT_EQ (image.getPixelAt (x, 110), cyan) << x;
        EXPECT_NE (image.getPixelAt (x, 108), cyan) << x;
        EXPECT_NE (image.getPixelAt (x, 111), cyan) << x;
        EXPECT_EQ (image.getPixelAt (x, 557), footerRule) << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 556), backgroundAt ((float) x + 0.5f, 556.5f))) << x;
        EXPECT_TRUE (near (image.getPixelAt (x, 558), backgroundAt ((float) x + 0.5f, 558.5f))) << x;
    }

    // The header band leans from x 520 at the top to x 460 at y 110 and runs to the right edge.
    for (auto point : { juce::Point<int> (530, 2), juce::Point<int> (470, 100), juce::Point<int> (700, 20),
                        juce::Point<int> (995, 105), juce::Point<int> (700, 100) })
        EXPECT_TRUE (near (image.getPixelAt (point.x, point.y), headerBandAt ((float) point.x + 0.5f, (float) point.y + 0.5f)))
            << point.toString();

    // The leaning edge lies at x = 520 - 60 × y / 110, about 465 at y 100, so (470, 100) is in the
    // band while (450, 100) is plain background.
    for (auto point : { juce::Point<int> (510, 2), juce::Point<int> (450, 100), juce::Point<int> (300, 50),
                        juce::Point<int> (250, 300), juce::Point<int> (900, 640) })
        EXPECT_TRUE (near (image.getPixelAt (point.x, point.y), backgroundAt ((float) point.x + 0.5f, (float) point.y + 0.5f)))
            << point.toString();
}

TEST_F (Painting, logoAndCaptionShareTheirInkSpan)
{
    // The header's left part, magnified eight times so that a pixel is an eighth of a unit.
    constexpr auto scale = 8.0f;
    const juce::Point<float> origin (30.0f, 30.0f);
    const auto image = render (160, 60, [this] (juce::Graphics& g) { panel.paint (g); }, scale, origin);
    const auto all = image.getBounds();

    const auto logo = inkBounds (image, all, scale, origin, [] (juce::Colour c) { return near (c, logoColour, 40); });
    EXPECT_NEAR (logo.getX(), logoInkLeft, 0.25f);
    EXPECT_NEAR (logo.getRight(), logoInkRight, 0.25f);
    EXPECT_NEAR (logo.getY(), 36.085f, 0.25f);
    EXPECT_NEAR (logo.getBottom(), 64.115f, 0.25f);

    // Only exact matches count here. At 64 pixels to the square unit, 1000 pixels are about 15.6
    // square units.
    auto logoPixels = 0;

    for (auto y = 0; y < image.getHeight(); ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            logoPixels += image.getPixelAt (x, y) == logoColour ? 1 : 0;

    EXPECT_GT (logoPixels, 1000) << "the logo is filled in its own colour";

    // The caption is the only light ink under the logo.
    const auto captionPixels = juce::Rectangle<int> (0, (int) ((66.0f - origin.y) * scale), image.getWidth(),
                                                     (int) (20.0f * scale));
    // The strip starts below the logo's bottom near y 64.1: (66 - 30) × 8 is row 288, and its 160
    // rows reach down to y 86.
    const auto caption = inkBounds (image, captionPixels, scale, origin,
                                    [] (juce::Colour c) { return c.getPerceivedBrightness() > 0.3f; });
    EXPECT_NEAR (caption.getY(), 72.0f, 0.25f);
    EXPECT_LT (caption.getBottom(), 82.0f);
    EXPECT_NEAR (caption.getWidth(), logo.getWidth(), 0.5f);
    EXPECT_NEAR (caption.getCentreX(), (logoInkLeft + logoInkRight) / 2.0f, 0.25f);
    EXPECT_GT (caption.getX(), 37.0f);
    EXPECT_LT (caption.getRight(), 460.0f) << "left of the header band";
}

TEST_F (Painting, productNameBoxesEndAtTheRightMargin)
{
    // Where the glyph boxes of the name lie relative to their ink, from the embedded face itself.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (42.0f, juce::Font::bold), "SOLAR CANYON", 0.0f, 0.0f);
    // Layout at (0, 0) is enough because only differences between box and ink are used below. The
    // -1 takes in all the glyphs.
    const auto boxes = glyphs.getBoundingBox (0, -1, false);
    juce::Path outline;
    glyphs.createPath (outline);
    const auto ink = outline.getBounds();

    constexpr auto scale = 8.0f;
    const juce::Point<float> origin (600.0f, 20.0f);
    const auto image = render (400, 80, [this] (juce::Graphics& g) { panel.paint (g); }, scale, origin);
    const auto drawn = inkBounds (image, image.getBounds(), scale, origin,
                                  [] (juce::Colour c) { return c.getPerceivedBrightness() > 0.5f; });

    // The box, not the ink, ends at x 962: if it reached 1.5 units past the ink, the ink would
    // have to end at 960.5. Likewise the box starts at y 36.
    EXPECT_NEAR (drawn.getRight(), 962.0f - (boxes.getRight() - ink.getRight()), 0.25f);
    EXPECT_NEAR (drawn.getY(), 36.0f + (ink.getY() - boxes.getY()), 0.25f);
    EXPECT_NEAR (drawn.getWidth(), ink.getWidth(), 0.25f);
}

TEST_F (Painting, makerLineSitsInTheFooter)
{
    const auto image = render (1000, 650, [this] (juce::Graphics& g) { panel.paint (g); });
    // The strip starts below the footer rule at 557, whose own brightness is just over 0.4 and
    // would count as ink. It spans the full width, so light ink further right would stretch the
    // bounds and fail the check on the right edge.
    const auto line = inkBounds (image, { 0, 560, 1000, 90 }, 1.0f, {},
                                 [] (juce::Colour c) { return c.getPerceivedBrightness() > 0.4f; });

    EXPECT_GE (line.getX(), 37.0f);
    EXPECT_LT (line.getX(), 40.0f);
    EXPECT_LT (line.getRight(), 437.0f);
    EXPECT_NEAR (line.getCentreY(), 600.0f, 1.5f);
}

TEST_F (Painting, widgetsKeepTheirRectangles)
{
    struct Case { const juce::Component& widget; juce::Rectangle<int> bounds; };

    // The footer buttons stand 12 units apart: 678 + 88 = 766 to 778, and 778 + 94 = 872 to 884.
    // Some rectangles coincide, such as those of licenseEditor and removalListEditor; bounds are
    // compared whether or not a widget is shown.
    const Case cases[] {
        { controls.titleLabel,    { 42, 126, 916, 49 } },
        { controls.subtitleLabel, { 44, 174, 912, 35 } },
        { controls.licenseEditor, { 42, 211, 916, 279 } },
        { controls.acceptToggle,  { 45, 507, 910, 36 } },
        { controls.folderCaption, { 44, 242, 912, 30 } },
        { controls.folderEditor,  { 44, 283, 776, 43 } },
        { controls.browseButton,  { 836, 289, 120, 30 } },
        { controls.moveNote,      { 44, 340, 912, 60 } },
        { controls.statusLabel,   { 44, 230, 912, 240 } },
        { controls.backButton,    { 678, 586, 88, 30 } },
        { controls.primaryButton, { 778, 586, 94, 30 } },
        { controls.cancelButton,  { 884, 586, 92, 30 } },
        { controls.detailsLabel,      { 44, 226, 912, 100 } },
        { controls.installChoice,     { 45, 360, 910, 36 } },
        { controls.removeChoice,      { 45, 408, 910, 36 } },
        { controls.removalListEditor, { 42, 211, 916, 279 } },
        { controls.whereLabel,        { 44, 316, 912, 110 } },
        { controls.openFolderButton,  { 44, 440, 240, 30 } },
    };

    // The rectangles are in design units, so the smaller panel size must leave them unchanged.
    for (auto size : { juce::Point<int> (1000, 650), juce::Point<int> (640, 480) })
    {
        panel.setSize (size.x, size.y);

        for (auto& c : cases)
            EXPECT_EQ (c.widget.getBounds(), c.bounds) << c.widget.getName() << " at " << size.toString();
    }
}

TEST_F (Painting, backdropIsTheSameOnEveryPageAndLanguage)
{
    // Taken before the loops, while the panel still has its starting page and language.
    const auto reference = render (1000, 650, [this] (juce::Graphics& g) { panel.paint (g); });

    for (auto language : { Language::polish, Language::french })
        for (auto page : { Page::folder, Page::installing, Page::finished })
        {
            panel.setLanguage (language);
            panel.showPage (page);
            const auto image = render (1000, 650, [this] (juce::Graphics& g) { panel.paint (g); });

            // Every third pixel both ways gives 217 × 334 = 72478 exact comparisons an image, with
            // no tolerance for colour.
            for (auto y = 0; y < 650; y += 3)
                for (auto x = 0; x < 1000; x += 3)
                    ASSERT_EQ (image.getPixelAt (x, y), reference.getPixelAt (x, y));
        }
}
