#include "TestSupport.h"
#include "UiTestSupport.h"

#include "ui/Panel.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    class InstallingProgress : public ::testing::Test
    {
    protected:
        double millisecondsSince (double start) const { return juce::Time::getMillisecondCounterHiRes() - start; }

        // Delivers messages for a while, checking after each that the condition still holds.
        template <typename Condition>
        bool holdsFor (double milliseconds, Condition&& condition)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();

            while (millisecondsSince (start) < milliseconds)
            {
                if (! condition())
                    return false;

                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (2);
            }

            return condition();
        }

        void report (juce::int64 done, juce::int64 total)
        {
            panel.getProgress().total = total;
            panel.getProgress().done = done;
        }

        bool barShows (double fraction)
        {
            return uiTestSupport::pumpMessagesUntil ([this, fraction] { return panel.getProgressShown() == fraction; });
        }

        testSupport::ThrowawayHome home;
        Panel panel { Language::english, Wording::install };
        PanelControls& controls = panel.getControls();
    };
}

TEST_F (InstallingProgress, barAppearsAfterHalfASecondAndNeverMovesBackwards)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    panel.showInstalling();
    report (300, 1000);

    EXPECT_TRUE (holdsFor (400.0, [&] { return ! controls.progressBar.isVisible() || millisecondsSince (start) >= 500.0; }))
        << "the page is unchanged for the first half second";
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([this] { return controls.progressBar.isVisible(); }));
    EXPECT_GE (millisecondsSince (start), 500.0);
    EXPECT_TRUE (controls.statusLabel.isVisible());
    EXPECT_DOUBLE_EQ (panel.getProgressShown(), 0.3);

    report (600, 1000);
    EXPECT_TRUE (barShows (0.6));

    report (400, 1000);
    EXPECT_TRUE (holdsFor (400.0, [this] { return panel.getProgressShown() == 0.6; })) << "a smaller count is not shown";

    report (600, 2000);
    EXPECT_TRUE (holdsFor (400.0, [this] { return panel.getProgressShown() == 0.6; })) << "nor a larger total";

    report (2500, 2000);
    EXPECT_TRUE (barShows (1.0)) << "more done than to do shows a full bar";

    nativeInstaller::Outcome success;
    panel.showResult (success);
    EXPECT_FALSE (controls.progressBar.isVisible());
    EXPECT_EQ (panel.getPage(), Page::finished);
}

// Each change of the count reaches the bar within a fifth of a second on average: five readings a second
// at the least.
TEST_F (InstallingProgress, barFollowsTheCountSeveralTimesASecond)
{
    panel.showInstalling();
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([this] { return controls.progressBar.isVisible(); }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    constexpr auto steps = 10;

    for (auto step = 1; step <= steps; ++step)
    {
        report (step, steps);
        ASSERT_TRUE (barShows ((double) step / steps)) << step;
    }

    EXPECT_LT (millisecondsSince (start), steps * 200.0);
}

// A count that has not started yet, or an installation that never reports one, shows an empty bar.
TEST_F (InstallingProgress, noTotalShowsAnEmptyBar)
{
    panel.showInstalling();
    report (500, 0);
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([this] { return controls.progressBar.isVisible(); }));
    EXPECT_EQ (panel.getProgressShown(), 0.0);
}

// An installation that ends within half a second, as the sample payload's does, never shows the bar.
TEST_F (InstallingProgress, shortInstallationShowsNoBar)
{
    panel.showInstalling();
    report (1000, 1000);
    uiTestSupport::pumpMessages();

    nativeInstaller::Outcome success;
    panel.showResult (success);

    EXPECT_TRUE (holdsFor (700.0, [this] { return ! controls.progressBar.isVisible(); }));
}
