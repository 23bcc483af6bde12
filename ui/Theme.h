#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How the wizard's controls are drawn: the installer's colours and its look-and-feel.
namespace nativeInstaller
{
    // The accent colour: primary button, ticked toggle box, focused editor outline, rule under the header,
    // the done part of the progress bar.
    inline const juce::Colour cyan { 0xff00d7edu };

    // The light text colour of labels, editors, secondary button captions and the header texts.
    inline const juce::Colour paper { 0xfff2f3f5u };

    // Whether a button's action destroys something (its "destructive" property is true): it is drawn in
    // the warning colour, and Return does not press it unless it holds the focus.
    bool isDestructive (const juce::Button& button);

    // The installer's look-and-feel: every font drawn in the embedded DejaVu Sans faces, the installer's
    // editor and scroll-bar colours, shaded rounded text buttons (accented when their "primary" property
    // is true, in the warning colour when they are destructive), a rounded tick box for toggles and a round
    // mark for the choices of a radio group. While focus marks are shown, the control that holds
    // the keyboard focus carries a mark in the accent colour; otherwise focus changes nothing drawn.
    class Theme : public juce::LookAndFeel_V4
    {
    public:
        Theme();
        ~Theme() override;

        // Off at first: a person who uses the mouse sees no focus mark.
        void setFocusMarksShown (bool shouldBeShown) noexcept { focusMarksShown = shouldBeShown; }
        bool areFocusMarksShown() const noexcept               { return focusMarksShown; }

        // The bold face for a bold font, the regular face for every other; names and italics play no part.
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        // A focused editor, read-only or not, is outlined in the accent colour while focus marks are shown.
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    private:
        bool showsFocusMark (const juce::Component& component) const;

        juce::Typeface::Ptr regularTypeface;
        juce::Typeface::Ptr boldTypeface;
        bool focusMarksShown = false;

        JUCE_DECLARE_NON_COPYABLE (Theme)
    };
}
