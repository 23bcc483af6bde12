#include "TestSupport.h"
#include "UiTestSupport.h"

#include "ui/Panel.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    // The installing page with a clock that the test moves: no test waits for the half second, and each
    // reading of the clock is a tick of the page's timer.
    class InstallingProgress : public ::testing::Test
    {
    protected:
        // Delivers messages until the page has read the clock `ticks` more times; false if it stopped reading.
        bool tick (int ticks = 1)
        {
            const auto target = readings + ticks;
            return uiTestSupport::pumpMessagesUntil ([this, target] { return readings >= target; });
        }

        // Lets the page tick, checking before each tick and after the last that the condition still holds.
        template <typename Condition>
        bool holdsFor (int ticks, Condition&& condition)
        {
            for (auto step = 0; step < ticks; ++step)
                if (! condition() || ! tick())
                    return false;

            return condition();
        }

        void report (juce::int64 done, juce::int64 total)
        {
            panel.getProgress().total = total;
            panel.getProgress().done = done;
        }

        bool barShows (double fraction)
        {
            return tick() && panel.getProgressShown() == fraction;
        }

        testSupport::ThrowawayHome home;
        double now = 0.0;
        int readings = 0;
        Panel panel { Language::english, Wording::install, [this] { ++readings; return now; } };
        PanelControls& controls = panel.getControls();
    };
}

TEST_F (InstallingProgress, barAppearsAfterHalfASecondAndNeverMovesBackwards)
{
    panel.showInstalling();
    report (300, 1000);

    now = 499.0;
    EXPECT_TRUE (holdsFor (3, [this] { return ! controls.progressBar.isVisible(); }))
        << "the page is unchanged for the first half second";

    now = 500.0;
    ASSERT_TRUE (tick());
    EXPECT_TRUE (controls.progressBar.isVisible());
    EXPECT_TRUE (controls.statusLabel.isVisible());
    EXPECT_DOUBLE_EQ (panel.getProgressShown(), 0.3);

    report (600, 1000);
    EXPECT_TRUE (barShows (0.6));

    report (400, 1000);
    EXPECT_TRUE (holdsFor (3, [this] { return panel.getProgressShown() == 0.6; })) << "a smaller count is not shown";

    report (600, 2000);
    EXPECT_TRUE (holdsFor (3, [this] { return panel.getProgressShown() == 0.6; })) << "nor a larger total";

    report (2500, 2000);
    EXPECT_TRUE (barShows (1.0)) << "more done than to do shows a full bar";

    nativeInstaller::Outcome success;
    panel.showResult (success);
    EXPECT_FALSE (controls.progressBar.isVisible());
    EXPECT_EQ (panel.getPage(), Page::finished);
}

// Each change of the count reaches the bar at the page's next reading.
TEST_F (InstallingProgress, barFollowsTheCountAtEachReading)
{
    panel.showInstalling();
    now = 500.0;
    ASSERT_TRUE (tick());
    ASSERT_TRUE (controls.progressBar.isVisible());

    constexpr auto steps = 10;

    for (auto step = 1; step <= steps; ++step)
    {
        report (step, steps);
        ASSERT_TRUE (barShows ((double) step / steps)) << step;
    }
}

// A count that has not started yet, or an installation that never reports one, shows an empty bar.
TEST_F (InstallingProgress, noTotalShowsAnEmptyBar)
{
    panel.showInstalling();
    report (500, 0);
    now = 500.0;
    ASSERT_TRUE (tick());
    EXPECT_TRUE (controls.progressBar.isVisible());
    EXPECT_EQ (panel.getProgressShown(), 0.0);
}

// An installation that ends within half a second, as the sample payload's does, never shows the bar.
TEST_F (InstallingProgress, shortInstallationShowsNoBar)
{
    panel.showInstalling();
    report (1000, 1000);
    now = 400.0;
    ASSERT_TRUE (holdsFor (2, [this] { return ! controls.progressBar.isVisible(); }));

    nativeInstaller::Outcome success;
    panel.showResult (success);
    now = 10000.0;
    uiTestSupport::pumpMessages();

    EXPECT_FALSE (controls.progressBar.isVisible());
}
