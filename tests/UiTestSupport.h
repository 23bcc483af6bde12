#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the wizard's tests share: the messages that JUCE posts delivered without a running loop, clicks,
// keys and typing as a person makes them, and drawing into an image to look at.
namespace juce
{
    // JUCE's own step of the message loop on Linux and Windows; the tests have no running loop.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace uiTestSupport
{
    // Delivers posted messages until the condition holds or the time runs out; returns the condition.
    template <typename Condition>
    bool pumpMessagesUntil (Condition&& condition, int timeoutMilliseconds = 2000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);

        return condition();
    }

    // Delivers every message that is already waiting.
    inline void pumpMessages()
    {
        for (auto spins = 0; spins < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++spins)
            ;
    }

    // A button click as the mouse makes it: through the message queue, refused while disabled.
    inline void click (juce::Button& button)
    {
        button.triggerClick();
        pumpMessages();
    }

    // A key pressed on the keyboard, delivered by the window's native peer to whatever holds the focus,
    // with the messages it posts (button clicks) delivered too.
    inline void pressKey (juce::Component& window, const juce::KeyPress& key)
    {
        window.getPeer()->handleKeyPress (key);
        pumpMessages();
    }

    // Replaces an editor's text as typing would, with its change notification delivered.
    inline void type (juce::TextEditor& editor, const juce::String& text)
    {
        editor.setText (text, true);
        pumpMessages();
    }

    // What a component's paint call draws into a transparent image of its size, magnified.
    template <typename Paint>
    juce::Image render (int width, int height, Paint&& paint, float scale = 1.0f,
                        juce::Point<float> origin = {})
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale),
                           juce::roundToInt ((float) height * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::translation (-origin.x, -origin.y).scaled (scale));
        paint (g);
        return image;
    }

    // Whether two colours differ by at most the tolerance in every channel.
    inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }
}
