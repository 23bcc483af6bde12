/*
 * Drives the panel by calling its controls' handlers directly and checks the resulting state after
 * each step. One flag gathers failed checks and failed image writes across the three languages,
 * then becomes both the JSON verdict and the return value. The steps build on each other: each
 * round clears the acceptance toggle that the previous one left ticked.
 */
#include "validation/Previews.h"

#include "ui/PanelGeometry.h"

namespace nativeInstaller
{
    namespace
    {
        juce::String verdictText (bool passed)
        {
            return juce::String ("{\"ui_checks_passed\":") + (passed ? "true" : "false")
                 + ",\"preview_does_not_install\":true,\"languages\":[\"EN\",\"PL\",\"FR\"],"
                   "\"actual_backend_test_required_separately\":true}";
        }

        // Writes the image as PNG into the file, replacing it; false when it cannot be written.
        bool writePng (const juce::Image& image, const juce::File& file)
        {
            juce::FileOutputStream stream (file, 16384);

            // An existing file opens with the position at its end, so rewind and cut it first;
            // otherwise a shorter image would leave the old one's tail.
            if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed())
                return false;

            juce::PNGImageFormat png;

            if (! png.writeImageToStream (image, stream))
                return false;

            // Bytes still in the buffer are written here, so a failure may show only in the status
            // read afterwards.
            stream.flush();
            return stream.getStatus().wasOk();
        }
    }

    bool savePreviews (Panel& panel, const juce::File& folder)
    {
        auto* window = panel.getParentComponent();
        // Without a parent the verdict is already false, but the previews are still drawn from the
        // panel itself.
        auto passed = window != nullptr && window->getLocalBounds() == panelGeometry::display;

        auto preview = [&] (const juce::String& name)
        {
            auto& shown = window != nullptr ? *window : static_cast<juce::Component&> (panel);
            const auto image = shown.createComponentSnapshot (shown.getLocalBounds(), true, 1.0f);

            if (! writePng (image, folder.getChildFile (name + ".png")))
                passed = false;
        };

        auto& controls = panel.getControls();

        // A failed check is final: the checks after it are skipped, but every step still runs.
        for (auto previewLanguage : { Language::english, Language::polish, Language::french })
        {
            const auto prefix = juce::String ((int) previewLanguage);

            panel.setLanguage (previewLanguage);
            controls.acceptToggle.setToggleState (false, juce::dontSendNotification);
            panel.showPage (Page::license);
            passed = passed && ! controls.primaryButton.isEnabled();

            preview (prefix + "_license");

            controls.acceptToggle.setToggleState (true, juce::dontSendNotification);
            // The toggle was changed without a notification, so the panel is refreshed before the
            // button is checked.
            panel.refresh();
            passed = passed && controls.primaryButton.isEnabled();

            controls.primaryButton.onClick();
            passed = passed && panel.getPage() == Page::folder;

            preview (prefix + "_folder");

            controls.folderEditor.setText ({}, false);
            // The text was set without a change message, so the handler is called by hand.
            controls.folderEditor.onTextChange();
            passed = passed && ! controls.primaryButton.isEnabled();

            controls.folderEditor.setText (defaultFolder(), false);
            controls.folderEditor.onTextChange();

            controls.backButton.onClick();
            // Going back must keep the licence accepted.
            passed = passed && panel.getPage() == Page::license && controls.acceptToggle.getToggleState();

            panel.showPage (Page::finished);

            preview (prefix + "_finish_preview");
        }

        // Whether the verdict file could be written does not change the verdict.
        folder.getChildFile ("installer-ui-validation.json").replaceWithText (verdictText (passed), false, false, "\r\n");
        return passed;
    }
}
