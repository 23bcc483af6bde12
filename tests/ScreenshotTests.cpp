/*
 * Opens real windows, brings their panels to a failure or progress state, captures them from the X
 * display and judges the pictures by counting or finding pixels of certain colours. Positions come
 * from the panel's controls in design coordinates, and shown() turns them into window pixels. Each
 * capture first lets messages run, since an unpainted window would give an old picture. The tests
 * need a display and the import program.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "app/Window.h"
#include "ui/Panel.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

// Pictures of the real window as the X display shows it, taken with ImageMagick's import. They are kept
// in SCREENSHOTS_FOLDER when it names one, for a person to look at, and in the throwaway home otherwise.
namespace
{
    using nativeInstaller::Outcome;
    using nativeInstaller::Reason;

    // The variable's value must be an absolute path, as juce::File expects. The folder is made if
    // it is not there.
    juce::File shotsFolder (const testSupport::ThrowawayHome& home)
    {
        const auto named = juce::SystemStats::getEnvironmentVariable ("SCREENSHOTS_FOLDER", {});
        const auto folder = named.isNotEmpty() ? juce::File (named) : home.home().getChildFile ("screenshots");
        folder.createDirectory();
        return folder;
    }

    // Delivers messages for a while, so that the window has painted what changed.
    void settle (int milliseconds)
    {
        // The limit passed on is 100 ms longer than the wait, so that the condition normally ends
        // it.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        uiTestSupport::pumpMessagesUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 100);
    }

    // Returns a null image when import cannot start, takes over 30 seconds or leaves no readable
    // picture. Its width is 0, so the callers' check for 750 catches all of these.
    juce::Image grab (Window& window, const juce::File& file)
    {
        settle (300);
        const auto id = juce::String ((juce::pointer_sized_uint) window.getPeer()->getNativeHandle());

        juce::ChildProcess import;
        // A picture left from an earlier run must not pass for this one if import writes nothing.
        file.deleteFile();

        if (! import.start (juce::StringArray { "import", "-window", id, file.getFullPathName() })
            || ! import.waitForProcessToFinish (30000))
            return {};

        return juce::ImageFileFormat::loadFrom (file);
    }

    // A design rectangle of the panel as the window shows it.
    juce::Rectangle<int> shown (juce::Rectangle<int> design)
    {
        // Rounds outwards, so that no partly covered pixel is lost: a top edge at 556 becomes 417,
        // and a bottom edge at 557 (417.75) becomes 418.
        return (design.toFloat() * 0.75f).getSmallestIntegerContainer();
    }

    // The right and bottom edges are exclusive, and an empty area counts 0.
    template <typename Test>
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, Test&& test)
    {
        auto count = 0;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                count += test (image.getPixelAt (x, y)) ? 1 : 0;

        return count;
    }

    // Brightness is the largest of the three channels over 255, so one channel above 153 is
    // enough; accent pixels count as light too.
    bool isLightText (juce::Colour colour) { return colour.getBrightness() > 0.6f; }

    bool isAccent (juce::Colour colour)
    {
        return colour.getRed() < 60 && colour.getGreen() > 170 && colour.getBlue() > 190;
    }

    class Screenshots : public ::testing::TestWithParam<Language>
    {
    protected:
        testSupport::ThrowawayHome home;
    };
}

// The reason is drawn below the message, inside the page, at full size: its text stays within the page's
// right margin and above the footer.
TEST_P (Screenshots, failurePageShowsTheReason)
{
    const auto language = GetParam();
    // Indexed by the language's number, so the order must be that of the Language values.
    const char* const languageNames[] { "EN", "PL", "FR" };

    struct Case { const char* name; Outcome outcome; };
    Outcome noSpace;
    noSpace.resultCode = 3;
    noSpace.reason = Reason::notEnoughSpace;
    noSpace.path = juce::File ("/Volumes/SOUNDS 2026/Users/me/Music/Production/Plug-Ins/Third Party/Mastering/"
                               "Restoration and Repair/Archive of Older Versions/VST3");
    noSpace.bytesNeeded = 30400000;
    noSpace.bytesFree = 12900000;

    Outcome damaged;
    damaged.resultCode = 3;
    damaged.reason = Reason::installerDamaged;

    // The longest of the new lines, with a long path: the French one for a disk with no room for files.
    Outcome noRoom;
    noRoom.resultCode = 3;
    noRoom.reason = Reason::noRoomForFiles;
    noRoom.path = noSpace.path;

    Outcome driveFailed;
    driveFailed.resultCode = 3;
    driveFailed.reason = Reason::driveFailed;
    driveFailed.path = juce::File ("/Volumes/SOUNDS 2026/VST3");

    for (auto& c : { Case { "notEnoughSpace", noSpace }, Case { "installerDamaged", damaged },
                     Case { "noRoomForFiles", noRoom }, Case { "driveFailed", driveFailed } })
    {
        // A new window for each case, so that no text of the previous failure can be counted.
        Window window (language, Wording::install);
        auto& panel = *window.panel;
        auto& controls = panel.getControls();
        panel.showInstalling();
        panel.showResult (c.outcome);

        const auto file = shotsFolder (home).getChildFile (juce::String ("failure-") + c.name + "-" + languageNames[(int) language] + ".png");
        const auto image = grab (window, file);
        ASSERT_EQ (image.getWidth(), 750) << file.getFullPathName();
        ASSERT_EQ (image.getHeight(), 488);

        const auto reasonArea = shown (controls.reasonLabel.getBounds());
        // Cut off where the reason starts, so that the reason's pixels cannot stand in for a
        // missing message.
        const auto messageArea = shown (controls.statusLabel.getBounds().withBottom (controls.reasonLabel.getY()));
        EXPECT_GT (countPixels (image, messageArea, isLightText), 300) << c.name << ": the message is there";
        EXPECT_GT (countPixels (image, reasonArea, isLightText), 300) << c.name << ": and the reason under it";

        // The strip from one pixel past the title's right edge to the window's edge, over the rows
        // of the reason only.
        const auto rightMargin = juce::Rectangle<int>::leftTopRightBottom (shown (controls.titleLabel.getBounds()).getRight() + 1,
                                                                           reasonArea.getY(), 750, reasonArea.getBottom());
        EXPECT_EQ (countPixels (image, rightMargin, isLightText), 0) << c.name << ": nothing runs past the margin";

        // The full width between the reason's bottom and design row 556, which is row 417 in the
        // picture.
        const auto belowReason = juce::Rectangle<int>::leftTopRightBottom (0, reasonArea.getBottom(), 750, shown ({ 0, 556, 1, 1 }).getY());
        EXPECT_EQ (countPixels (image, belowReason, isLightText), 0) << c.name << ": nothing runs into the footer";
    }
}

INSTANTIATE_TEST_SUITE_P (EveryLanguage, Screenshots, ::testing::Values (Language::english, Language::polish, Language::french));

// Three pictures a second apart while the count moves on: the accent part of the bar grows with it.
TEST (Screenshots, progressBarMovesOn)
{
    // TEST does not use the fixture of the same name, so this test makes its own home.
    testSupport::ThrowawayHome home;
    auto now = 0.0;
    // The window reads the time through a reference to now, which is declared first and so
    // outlives it.
    Window window (Language::english, Wording::install, [&now] { return now; });
    auto& panel = *window.panel;
    auto& controls = panel.getControls();

    panel.showInstalling();
    panel.getProgress().total = 100;
    panel.getProgress().done = 20;
    // The clock moves only by hand: the bar is awaited after it has gone from 0 to 500.
    now = 500.0;
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([&controls] { return controls.progressBar.isVisible(); }));

    const auto bar = shown (controls.progressBar.getBounds());
    // Starts at the bar's left edge, so even the first picture must show some accent colour.
    auto previousEnd = bar.getX();

    for (auto done : { 20, 55, 90 })
    {
        panel.getProgress().done = done;
        settle (1000);

        const auto file = shotsFolder (home).getChildFile ("progress-" + juce::String (done) + ".png");
        const auto image = grab (window, file);
        ASSERT_EQ (image.getWidth(), 750) << file.getFullPathName();

        auto end = bar.getX();

        // Scans the middle row and ends one past the last accent pixel; with none, end stays at
        // the left edge and the growth check fails.
        for (auto x = bar.getX(); x < bar.getRight(); ++x)
            if (isAccent (image.getPixelAt (x, bar.getCentreY())))
                end = x + 1;

        // For a bar 400 pixels wide at x = 100, 55 of 100 would end at 320; 8 pixels either way
        // are allowed.
        const auto expectedEnd = (float) bar.getX() + (float) bar.getWidth() * (float) done / 100.0f;
        EXPECT_NEAR ((float) end, expectedEnd, 8.0f) << done << "% done";
        EXPECT_GT (end, previousEnd) << done << "% done";
        previousEnd = end;
    }

    panel.showResult ({});
}
