/*
 * Lists a parent's visible children in reading order and answers the traverser's questions from
 * that list. The first, next and previous components are looked up in a list built afresh for each
 * call, so a change of visibility or focus order counts at once and nothing is cached.
 */
#include "ui/ReadingOrder.h"

#include <algorithm>
#include <limits>

namespace nativeInstaller
{
    namespace
    {
        int positionOf (const juce::Component* component)
        {
            // An order of 0 means none was set; such children go last.
            const auto order = component->getExplicitFocusOrder();
            return order > 0 ? order : std::numeric_limits<int>::max();
        }

        // The neighbour of a child in its parent's reading order, steps away; null past either end.
        juce::Component* neighbourOf (ReadingOrder& order, juce::Component* current, int steps)
        {
            if (current == nullptr || current->getParentComponent() == nullptr)
                return nullptr;

            const auto all = order.getAllComponents (current->getParentComponent());
            const auto found = std::find (all.begin(), all.end(), current);

            if (found == all.end())
                return nullptr;

            // The index stays signed, so that one step back from the first child gives -1 and
            // fails the check instead of wrapping round.
            const auto index = std::distance (all.begin(), found) + steps;
            return index >= 0 && index < (long) all.size() ? all[(size_t) index] : nullptr;
        }
    }

    juce::Component* ReadingOrder::getDefaultComponent (juce::Component* parent)
    {
        const auto all = getAllComponents (parent);
        return all.empty() ? nullptr : all.front();
    }

    juce::Component* ReadingOrder::getNextComponent (juce::Component* current)
    {
        return neighbourOf (*this, current, 1);
    }

    juce::Component* ReadingOrder::getPreviousComponent (juce::Component* current)
    {
        return neighbourOf (*this, current, -1);
    }

    std::vector<juce::Component*> ReadingOrder::getAllComponents (juce::Component* parent)
    {
        std::vector<juce::Component*> children;

        if (parent == nullptr)
            return children;

        for (auto* child : parent->getChildren())
            if (child->isVisible())
                children.push_back (child);

        // The sort is stable, so children of equal order keep their child order: orders 0, 2, 0, 1
        // are read as 1, 2, then the two zeros as they stood.
        std::stable_sort (children.begin(), children.end(), [] (auto* a, auto* b) { return positionOf (a) < positionOf (b); });
        return children;
    }
}
