/*
 * Paints the fixed picture behind the panel's controls and gives the controls their bounds.
 * Painting runs from back to front: background, header band, logo, caption and product name, then
 * the two rules and the footer text. Positions are absolute numbers in the space of the design
 * rectangle and are not worked out from the panel's current size, so a change to a painted line
 * has to be checked against the control bounds by hand. The caption is the exception: its width
 * and centre are measured from the logo.
 */
#include "ui/Panel.h"

#include "ui/Logo.h"
#include "ui/PanelGeometry.h"

namespace nativeInstaller
{
    namespace
    {
        using panelGeometry::design;
        using panelGeometry::logoArea;

        // The logo's design canvas and the bounds of its ink on that canvas.
        const juce::Rectangle<float> logoCanvas (0.0f, 0.0f, 2048.0f, 426.0f);
        const auto logoInk = juce::Rectangle<float>::leftTopRightBottom (14.41f, 9.44f, 2030.6f, 419.48f);

        constexpr auto captionHeight = 9.0f;
        constexpr auto captionTop = 72.0f;

        void fillBackground (juce::Graphics& g)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff252a2du), design.getTopLeft().toFloat(),
                                                     juce::Colour (0xff141719u), design.getBottomRight().toFloat(), false));
            g.fillRect (design);
        }

        void fillHeaderBand (juce::Graphics& g)
        {
            // A four-sided shape whose left edge slants from x 520 at the top to x 460 at y 110;
            // the other sides follow the right and top of the design.
            juce::Path band;
            band.startNewSubPath (520.0f, 0.0f);
            band.lineTo (460.0f, 110.0f);
            band.lineTo ((float) design.getRight(), 110.0f);
            band.lineTo ((float) design.getRight(), 0.0f);
            band.closeSubPath();

            g.setColour (juce::Colour (0xff0c1013u).withAlpha (0.48f));
            g.fillPath (band);
        }

        // The outline of a line of text laid out from the baseline origin (0, 0).
        juce::Path outlineOf (const juce::String& line, const juce::Font& font)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, line, 0.0f, 0.0f);

            juce::Path outline;
            glyphs.createPath (outline);
            return outline;
        }

        // "MASTERING CONSOLE" with its letter spacing stretched until its ink is as wide as the logo's ink,
        // centred under the logo with the top of its ink at y 72.
        void drawCaption (juce::Graphics& g)
        {
            const juce::String caption ("MASTERING CONSOLE");
            // The caption lines up with the logo only while drawKorvelLogo fits the same canvas
            // into logoArea in this way, centred and with its proportions kept.
            const auto logoTransform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                           .getTransformToFit (logoCanvas, logoArea.toFloat());
            const auto target = logoInk.transformedBy (logoTransform);
            const auto gaps = (float) (caption.length() - 1);

            juce::Font font (captionHeight, juce::Font::plain);

            for (auto correction = 0; correction < 2; ++correction)
            {
                const auto bounds = outlineOf (caption, font).getBounds();
                font = font.withExtraKerningFactor (font.getExtraKerningFactor()
                                                    + (target.getWidth() - bounds.getWidth()) / (gaps * captionHeight));
            }

            const auto outline = outlineOf (caption, font);
            const auto bounds = outline.getBounds();

            g.setColour (paper);
            // The outline was laid out from baseline 0, so its top is negative: a top at -6.5 is
            // moved down by 78.5 and lands on y 72.
            g.fillPath (outline, juce::AffineTransform::translation (target.getCentreX() - bounds.getCentreX(),
                                                                     captionTop - bounds.getY()));
        }

        // The product name, placed by its glyph boxes so that they end at x 962 and start at y 36.
        void drawProductName (juce::Graphics& g)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (juce::Font (42.0f, juce::Font::bold), "SOLAR CANYON", 0.0f, 0.0f);
            // The count of -1 takes in all glyphs to the end of the line.
            const auto boxes = glyphs.getBoundingBox (0, -1, false);

            g.setColour (paper);
            glyphs.draw (g, juce::AffineTransform::translation (962.0f - boxes.getRight(), 36.0f - boxes.getY()));
        }
    }

    void Panel::resized()
    {
        // Several of these areas overlap, and licenseEditor and removalListEditor have the same
        // bounds, so controls that share a place must not be visible together.
        controls.titleLabel.setBounds (42, 126, 916, 49);
        controls.subtitleLabel.setBounds (44, 174, 912, 35);
        controls.licenseEditor.setBounds (42, 211, 916, 279);
        controls.acceptToggle.setBounds (45, 507, 910, 36);
        controls.folderCaption.setBounds (44, 242, 912, 30);
        controls.folderEditor.setBounds (44, 283, 776, 43);
        controls.browseButton.setBounds (836, 289, 120, 30);
        controls.moveNote.setBounds (44, 340, 912, 60);
        controls.statusLabel.setBounds (44, 230, 912, 240);
        controls.reasonLabel.setBounds (44, 276, 912, 180);
        controls.progressBar.setBounds (48, 290, 904, 12);
        controls.detailsLabel.setBounds (44, 226, 912, 100);
        controls.installChoice.setBounds (45, 360, 910, 36);
        controls.removeChoice.setBounds (45, 408, 910, 36);
        controls.removalListEditor.setBounds (42, 211, 916, 279);
        controls.whereLabel.setBounds (44, 316, 912, 110);
        controls.openFolderButton.setBounds (44, 440, 240, 30);
        // The three buttons keep gaps of 12: 678 + 88 is 766, and 778 + 94 is 872.
        controls.backButton.setBounds (678, 586, 88, 30);
        controls.primaryButton.setBounds (778, 586, 94, 30);
        controls.cancelButton.setBounds (884, 586, 92, 30);
    }

    void Panel::paint (juce::Graphics& g)
    {
        // The background is opaque and has to come first; the translucent band then lets its
        // gradient show through.
        fillBackground (g);
        fillHeaderBand (g);
        drawKorvelLogo (g, logoArea);
        drawCaption (g);
        drawProductName (g);

        g.setColour (cyan);
        // Drawn after the band, so that it covers the band's lower edge at y 110.
        g.fillRect (0, 109, design.getWidth(), 2);

        g.setColour (juce::Colour (0xff656b6fu));
        g.drawHorizontalLine (557, 0.0f, (float) design.getRight());

        g.setColour (paper);
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText ("K O R V E L  P L U G I N S", juce::Rectangle<int> (37, 584, 400, 32),
                    juce::Justification::centredLeft, true);
    }
}
