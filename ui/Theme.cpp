/*
 * Draws buttons, toggles, text editor outlines and focus marks in the installer's own colours and
 * typefaces. The constructor loads two embedded typefaces and sets default colours; JUCE then
 * calls the drawing methods as components repaint. A button's role comes from its "primary" and
 * "destructive" properties, read anew at each repaint, and showsFocusMark decides for all the
 * controls drawn here whether the focus mark appears. Background and text of a button are drawn by
 * separate methods, which have to agree on how the roles rank.
 */
#include "ui/Theme.h"

#include <ResourceLookups.h>

namespace nativeInstaller
{
    namespace
    {
        const juce::Colour editorBackground { 0xff191c1eu };
        const juce::Colour editorOutline    { 0xff6b7074u };
        const juce::Colour scrollBarThumb   { 0xff9a9fa2u };
        const juce::Colour secondaryBody    { 0xff363a3eu };
        const juce::Colour secondaryOutline { 0xffa1a6aau };
        const juce::Colour toggleBoxOff     { 0xff212629u };
        const juce::Colour warning          { 0xffe5484du };

        constexpr auto buttonCornerSize = 4.0f;
        constexpr auto toggleBoxSize = 24.0f;
        constexpr auto toggleCornerSize = 3.0f;

        // The focus mark: a ring along the control's edge, kept apart from what it surrounds by a gap.
        constexpr auto focusMarkThickness = 2.0f;
        constexpr auto focusMarkGap = 2.0f;
        constexpr auto focusMarkCornerSize = 5.0f;

        void drawFocusMark (juce::Graphics& g, juce::Rectangle<float> area)
        {
            // A stroke lies half on each side of its path, so the area is reduced by half the
            // thickness to keep the whole ring inside it and clear of the component's clipping
            // edge.
            g.setColour (cyan);
            g.drawRoundedRectangle (area.reduced (focusMarkThickness * 0.5f), focusMarkCornerSize, focusMarkThickness);
        }

        juce::Typeface::Ptr embeddedTypeface (const char* resourceName)
        {
            int size = 0;
            // The lookup writes the length into size, so it has to run before the typeface is
            // created.
            const auto* data = InstallerData::getNamedResource (resourceName, size);
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        }

        bool isPrimary (const juce::Button& button)
        {
            // A property that was never set reads as false, so a button without it is an ordinary
            // one.
            return button.getProperties()["primary"];
        }

        // A choice of a radio group: a ring, filled with a dot while chosen.
        void drawRadioMark (juce::Graphics& g, juce::Rectangle<float> box, bool chosen, bool highlighted)
        {
            g.setColour (toggleBoxOff);
            g.fillEllipse (box);

            g.setColour (highlighted ? paper : cyan);
            g.drawEllipse (box, 1.0f);

            if (chosen)
            {
                g.setColour (cyan);
                // A quarter of 24 is 6 off each side, which leaves a dot 12 wide.
                g.fillEllipse (box.reduced (toggleBoxSize * 0.25f));
            }
        }

        void drawSquareBox (juce::Graphics& g, juce::Rectangle<float> box, bool on, bool highlighted)
        {
            g.setColour (on ? cyan : toggleBoxOff);
            g.fillRoundedRectangle (box, toggleCornerSize);

            g.setColour (highlighted ? paper : cyan);
            g.drawRoundedRectangle (box, toggleCornerSize, 1.0f);

            if (on)
            {
                juce::Path tick;
                // The tick's x positions are absolute and only its y positions follow the box.
                // They fit the box drawToggleButton passes, which runs from x 1 to 25; moving that
                // box sideways means moving these too.
                tick.startNewSubPath (6.0f, box.getY() + 12.0f);
                tick.lineTo (11.0f, box.getY() + 17.0f);
                tick.lineTo (21.0f, box.getY() + 6.0f);

                g.setColour (juce::Colours::black);
                g.strokePath (tick, juce::PathStrokeType (2.4f));
            }
        }
    }

    bool isDestructive (const juce::Button& button)
    {
        return button.getProperties()["destructive"];
    }

    Theme::Theme()
        : regularTypeface (embeddedTypeface ("BodyRegular_ttf")),
          boldTypeface (embeddedTypeface ("BodyBold_ttf"))
    {
        // These are defaults for the whole theme; a colour set on a component itself takes
        // precedence.
        setColour (juce::TextEditor::backgroundColourId, editorBackground);
        setColour (juce::TextEditor::textColourId, paper);
        setColour (juce::TextEditor::outlineColourId, editorOutline);
        setColour (juce::TextEditor::focusedOutlineColourId, cyan);
        setColour (juce::ScrollBar::thumbColourId, scrollBarThumb);
        setColour (juce::ProgressBar::backgroundColourId, secondaryBody);
        setColour (juce::ProgressBar::foregroundColourId, cyan);
    }

    Theme::~Theme() = default;

    juce::Typeface::Ptr Theme::getTypefaceForFont (const juce::Font& font)
    {
        // Only the weight counts: the name and any italic style of the requested font are ignored.
        return font.isBold() ? boldTypeface : regularTypeface;
    }

    void Theme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        const auto primary = isPrimary (button);
        const auto destructive = isDestructive (button);
        // Destructive outranks primary, here and in the outline below. The colour JUCE passes in
        // is unused, so setting a button's own background colour has no effect.
        const auto base = destructive ? warning : primary ? cyan : secondaryBody;
        const auto top = base.brighter (shouldDrawButtonAsHighlighted ? 0.15f : 0.04f);
        const auto bottom = base.darker (shouldDrawButtonAsDown ? 0.30f : 0.18f);

        const auto width = (float) button.getWidth();
        const auto height = (float) button.getHeight();
        // The inset of 0.8 leaves room for the outline, and jmax keeps a very small button from
        // getting a negative size.
        auto body = juce::Rectangle<float> (0.8f, 0.8f, juce::jmax (0.0f, width - 1.6f), juce::jmax (0.0f, height - 1.6f));

        if (showsFocusMark (button))
        {
            const auto bounds = button.getLocalBounds().toFloat();
            drawFocusMark (g, bounds);
            // The body shrinks by 4 on each side to make room for the ring and the gap: a button
            // of 94 by 30 gets a body of 86 by 22.
            body = bounds.reduced (focusMarkThickness + focusMarkGap);
        }

        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, height, false));
        g.fillRoundedRectangle (body, buttonCornerSize);

        const auto outline = destructive ? warning : primary ? cyan : secondaryOutline;
        g.setColour (outline.withAlpha (button.isEnabled() ? 0.9f : 0.28f));
        g.drawRoundedRectangle (body, buttonCornerSize, 0.7f);
    }

    void Theme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
    {
        const auto primary = isPrimary (button);
        // A button with both properties gets white text, as its background is the warning colour,
        // but keeps the bold weight of a primary one.
        const auto colour = isDestructive (button) ? juce::Colours::white : primary ? juce::Colours::black : paper;

        g.setFont (juce::Font (14.0f, primary ? juce::Font::bold : juce::Font::plain));
        g.setColour (colour.withAlpha (button.isEnabled() ? 1.0f : 0.35f));

        const juce::Rectangle<int> area (8, 2, juce::jmax (0, button.getWidth() - 16), juce::jmax (0, button.getHeight() - 4));
        // The text stays on one line and may be squeezed to 82 percent of its width before it is
        // cut short.
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 0.82f);
    }

    void Theme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool)
    {
        const auto on = button.getToggleState();
        // Centres the box vertically: a toggle 36 high has it at y 6.
        const auto top = ((float) button.getHeight() - toggleBoxSize) * 0.5f;
        const juce::Rectangle<float> box (1.0f, top, toggleBoxSize, toggleBoxSize);

        // Any radio group id other than 0 makes the toggle one choice among several, shown by the
        // round mark.
        if (button.getRadioGroupId() != 0)
            drawRadioMark (g, box, on, shouldDrawButtonAsHighlighted);
        else
            drawSquareBox (g, box, on, shouldDrawButtonAsHighlighted);

        const juce::Font captionFont (18.0f, juce::Font::plain);
        const juce::Rectangle<int> captionArea (40, 0, juce::jmax (0, button.getWidth() - 40), button.getHeight());

        if (showsFocusMark (button))
        {
            // Around the caption's ink as drawn below, so that the mark stays clear of the tick box.
            juce::GlyphArrangement caption;
            // The font, area, justification, line count and smallest scale must match the
            // drawFittedText call at the end, or the mark would surround text laid out
            // differently.
            caption.addFittedText (captionFont, button.getButtonText(), (float) captionArea.getX(), (float) captionArea.getY(),
                                   (float) captionArea.getWidth(), (float) captionArea.getHeight(),
                                   juce::Justification::centredLeft, 1, 0.8f);
            const auto ink = caption.getBoundingBox (0, -1, true);
            const auto margin = focusMarkThickness + focusMarkGap + 4.0f;
            // The margin is 2 + 2 + 4 = 8, so for a caption starting at x 40 the mark starts at
            // 32, clear of the box that ends at 25. It keeps the toggle's full height.
            drawFocusMark (g, captionArea.toFloat().withX (ink.getX()).withWidth (ink.getWidth()).expanded (margin, 0.0f));
        }

        g.setColour (paper);
        g.setFont (captionFont);
        g.drawFittedText (button.getButtonText(), captionArea, juce::Justification::centredLeft, 1, 0.8f);
    }

    void Theme::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
    {
        // The inherited outline shows the focused colour only on editors that can be edited; the
        // mark below also covers read-only ones.
        if (! showsFocusMark (editor))
        {
            LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
            return;
        }

        g.setColour (cyan);
        g.drawRect (0, 0, width, height, (int) focusMarkThickness);
    }

    bool Theme::showsFocusMark (const juce::Component& component) const
    {
        // Passing true also counts focus held by a child of the component.
        return focusMarksShown && component.isEnabled() && component.hasKeyboardFocus (true);
    }
}
