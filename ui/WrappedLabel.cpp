/*
 * Lays the text out afresh from the label's current font, text, colour and bounds for both
 * measuring and painting, so the measured height matches what is drawn at the same width.
 */
#include "ui/WrappedLabel.h"

namespace nativeInstaller
{
    namespace
    {
        constexpr auto lineSpacingPerFontHeight = 0.25f;
    }

    juce::Rectangle<float> WrappedLabel::textArea() const
    {
        return getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
    }

    juce::TextLayout WrappedLabel::layOut() const
    {
        const auto labelFont = getFont();

        juce::AttributedString paragraph;
        paragraph.setJustification (getJustificationType());
        paragraph.setWordWrap (juce::AttributedString::byWord);
        paragraph.setLineSpacing (labelFont.getHeight() * lineSpacingPerFontHeight);
        paragraph.append (getText(), labelFont, findColour (textColourId));

        juce::TextLayout layout;
        // Only the width limits the layout, so its height can exceed the box.
        layout.createLayout (paragraph, textArea().getWidth());
        return layout;
    }

    float WrappedLabel::paragraphHeight() const
    {
        return layOut().getHeight();
    }

    void WrappedLabel::paint (juce::Graphics& g)
    {
        layOut().draw (g, textArea());
    }
}
