/*
 * Runs savePreviews on panels in different containers and checks its result, the verdict file and
 * the pictures it writes. Every test uses a previews folder inside a throwaway home, which the
 * test makes itself. One case passes; the others each break one condition and expect false, the
 * failing verdict and the remaining pictures all the same.
 */
#include "TestSupport.h"

#include "app/ScaledPanel.h"
#include "validation/Previews.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    const juce::String passingVerdict = "{\"ui_checks_passed\":true,\"preview_does_not_install\":true,"
                                        "\"languages\":[\"EN\",\"PL\",\"FR\"],\"actual_backend_test_required_separately\":true}";
    // The text replaced occurs once, so only ui_checks_passed turns false. The verdict grows by
    // one character, from 133 to 134.
    const juce::String failingVerdict = passingVerdict.replace (":true,\"preview", ":false,\"preview");

    // Three pages for each of the three languages, whose number comes first.
    const char* const previewNames[] { "0_license", "0_folder", "0_finish_preview", "1_license", "1_folder",
                                       "1_finish_preview", "2_license", "2_folder", "2_finish_preview" };

    class Snapshots : public ::testing::Test
    {
    protected:
        juce::File folder() const { return home.home().getChildFile ("previews"); }

        juce::String verdictFile() const
        {
            return folder().getChildFile ("installer-ui-validation.json").loadFileAsString();
        }

        // Names in missing are skipped, not checked to be absent. A picture that cannot be loaded
        // has width 0 and fails.
        void expectPreviews (int width, int height, const juce::StringArray& missing = {}) const
        {
            for (auto* name : previewNames)
            {
                const auto file = folder().getChildFile (juce::String (name) + ".png");

                if (missing.contains (name))
                    continue;

                const auto image = juce::ImageFileFormat::loadFrom (file);
                EXPECT_EQ (image.getWidth(), width) << name;
                EXPECT_EQ (image.getHeight(), height) << name;
            }
        }

        testSupport::ThrowawayHome home;
    };
}

// The window's own container, without the window: the real executable covers the window.
TEST_F (Snapshots, scaledPanelPasses)
{
    ScaledPanel container (Language::polish, Wording::install);
    auto& panel = *container.panel;
    folder().createDirectory();

    EXPECT_TRUE (savePreviews (panel, folder()));
    EXPECT_EQ (verdictFile(), passingVerdict);
    // Exactly the verdict's characters: a line end or a byte order mark would make the file
    // longer.
    EXPECT_EQ (folder().getChildFile ("installer-ui-validation.json").getSize(), 133);
    expectPreviews (750, 488);
    // Nine pictures and the verdict, and nothing else left behind.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 10);

    // The panel is left on the French result page; nothing was installed and no thread started.
    EXPECT_EQ (panel.getLanguage(), Language::french);
    EXPECT_EQ (panel.getPage(), Page::finished);
    EXPECT_FALSE (panel.isBusy());
    EXPECT_FALSE (panel.hasRunThread());
    EXPECT_EQ (panel.getControls().folderEditor.getText(), defaultFolder());
    EXPECT_FALSE (home.home().getChildFile ("Library").exists());
}

TEST_F (Snapshots, containerOfAnotherSizeFails)
{
    // Declared before the panel, so the panel is destroyed first, while its parent still exists.
    juce::Component container;
    container.setSize (800, 600);
    Panel panel (Language::english, Wording::install);
    container.addAndMakeVisible (panel);
    folder().createDirectory();

    EXPECT_FALSE (savePreviews (panel, folder()));
    EXPECT_EQ (verdictFile(), failingVerdict);
    EXPECT_EQ (folder().getChildFile ("installer-ui-validation.json").getSize(), 134);
    // The pictures take the container's size, even when it is the wrong one.
    expectPreviews (800, 600);
}

TEST_F (Snapshots, panelWithoutContainerFailsAndCapturesItself)
{
    Panel panel (Language::french, Wording::install);
    folder().createDirectory();

    EXPECT_FALSE (savePreviews (panel, folder()));
    EXPECT_EQ (verdictFile(), failingVerdict);
    // With no parent the pictures have the panel's own, unscaled size.
    expectPreviews (1000, 650);
}

TEST_F (Snapshots, previewThatCannotBeWrittenFailsAndTheRestAreWritten)
{
    ScaledPanel container (Language::english, Wording::install);
    // A folder with the picture's name blocks the writing of that file. Making it makes the
    // previews folder too.
    folder().getChildFile ("1_folder.png").createDirectory();

    EXPECT_FALSE (savePreviews (*container.panel, folder()));
    EXPECT_EQ (verdictFile(), failingVerdict);
    expectPreviews (750, 488, { "1_folder" });
}
