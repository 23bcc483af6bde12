#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeInstaller
{
    // The order in which a screen reader goes through a component's children: the visible ones, sorted by
    // their explicit focus order. Disabled children are included, so that a dimmed button can still be
    // found and read; the keyboard's own order, which skips them, is unaffected.
    class ReadingOrder : public juce::ComponentTraverser
    {
    public:
        juce::Component* getDefaultComponent (juce::Component* parent) override;
        juce::Component* getNextComponent (juce::Component* current) override;
        juce::Component* getPreviousComponent (juce::Component* current) override;
        std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;
    };
}
