#include <Panel.h>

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

        if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed())
            return false;

        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, stream))
            return false;

        stream.flush();
        return stream.getStatus().wasOk();
    }
}

bool Panel::savePreviews (const juce::File& folder)
{
    auto passed = getParentComponent() != nullptr
               && getParentComponent()->getWidth() == 750
               && getParentComponent()->getHeight() == 488;

    auto preview = [this, &folder, &passed] (const juce::String& name)
    {
        auto& shown = getParentComponent() != nullptr ? *getParentComponent() : static_cast<juce::Component&> (*this);
        const auto image = shown.createComponentSnapshot (shown.getLocalBounds(), true, 1.0f);

        if (! writePng (image, folder.getChildFile (name + ".png")))
            passed = false;
    };

    // A failed check is final: the checks after it are skipped, but every step still runs.
    for (auto previewLanguage : { English, Polish, French })
    {
        const auto prefix = juce::String ((int) previewLanguage);

        language = previewLanguage;
        loadLicenseText();

        page = Page::license;
        acceptToggle.setToggleState (false, juce::dontSendNotification);
        refresh();
        passed = passed && ! primaryButton.isEnabled();

        preview (prefix + "_license");

        acceptToggle.setToggleState (true, juce::dontSendNotification);
        refresh();
        passed = passed && primaryButton.isEnabled();

        primaryButton.onClick();
        passed = passed && page == Page::folder;

        preview (prefix + "_folder");

        folderEditor.setText ({}, false);
        folderEditor.onTextChange();
        passed = passed && ! primaryButton.isEnabled();

        folderEditor.setText (defaultFolder(), false);
        folderEditor.onTextChange();

        backButton.onClick();
        passed = passed && page == Page::license && acceptToggle.getToggleState();

        page = Page::finished;
        resultCode = 0;
        refresh();

        preview (prefix + "_finish_preview");
    }

    // Whether the verdict file could be written does not change the verdict.
    folder.getChildFile ("installer-ui-validation.json").replaceWithText (verdictText (passed), false, false, "\r\n");
    return passed;
}
