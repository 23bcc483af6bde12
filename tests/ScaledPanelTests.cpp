/*
 * Checks that ScaledPanel shows a panel of 1000 by 650 at 0.75 in each of the three languages, by
 * its size, its transform and one mapped rectangle.
 */
#include "TestSupport.h"

#include "app/ScaledPanel.h"
#include "ui/Panel.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

TEST (ScaledPanel, showsThePanelAtThreeQuarters)
{
    testSupport::ThrowawayHome home;

    for (auto language : { Language::english, Language::polish, Language::french })
    {
        ScaledPanel container (language, Wording::install);

        EXPECT_EQ (container.getWidth(), 750);
        // 650 * 0.75 is 487.5, rounded up so that the last half row is kept.
        EXPECT_EQ (container.getHeight(), 488);
        ASSERT_NE (container.panel, nullptr);
        EXPECT_EQ (container.panel->getParentComponent(), &container);
        EXPECT_TRUE (container.panel->isVisible());
        EXPECT_EQ (container.panel->getLanguage(), language);
        EXPECT_EQ (container.panel->getBounds(), juce::Rectangle<int> (0, 0, 1000, 650));
        EXPECT_EQ (container.panel->getTransform(), juce::AffineTransform::scale (0.75f));
        // The edges 583.5, 439.5, 654 and 462 round outwards to 583, 439, 654 and 462, hence 71 by
        // 23.
        EXPECT_EQ (container.getLocalArea (container.panel.get(), juce::Rectangle<int> (778, 586, 94, 30)),
                   juce::Rectangle<int> (583, 439, 71, 23)) << "a design rectangle at 0.75 of its place and size";
    }
}
