#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeInstaller
{
    // A label for a paragraph: its text wraps at the spaces between words, each line as full as it goes,
    // in the label's font and justification with a little space between the lines, instead of being fitted
    // into the box and squeezed. Screen readers see it as any label.
    class WrappedLabel : public juce::Label
    {
    public:
        // The height of the wrapped text, which is readable in full when it is no more than the box's
        // height inside the border.
        float paragraphHeight() const;

        void paint (juce::Graphics& g) override;

    private:
        juce::Rectangle<float> textArea() const;
        juce::TextLayout layOut() const;
    };
}
