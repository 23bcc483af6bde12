/*
 * Lists the same twenty member controls in two orders, as pointers that are valid only while the
 * group lives.
 */
#include "ui/PanelControls.h"

namespace nativeInstaller
{
    std::array<juce::Component*, 20> PanelControls::inDrawingOrder()
    {
        // With fewer entries than the 20 declared, the array ends in null pointers; with more, it
        // does not compile.
        return { &licenseEditor, &folderEditor, &acceptToggle, &backButton, &primaryButton, &cancelButton,
                 &browseButton, &titleLabel, &subtitleLabel, &folderCaption, &statusLabel, &reasonLabel,
                 &progressBar, &detailsLabel, &installChoice, &removeChoice, &removalListEditor, &whereLabel,
                 &openFolderButton, &moveNote };
    }

    std::array<juce::Component*, 20> PanelControls::inReadingOrder()
    {
        // Back, primary and cancel stay last, so Tab reaches them after the content of whichever
        // page is shown.
        return { &titleLabel, &subtitleLabel, &detailsLabel, &installChoice, &removeChoice, &licenseEditor,
                 &removalListEditor, &acceptToggle, &folderCaption, &folderEditor, &browseButton, &moveNote,
                 &statusLabel, &reasonLabel, &whereLabel, &openFolderButton, &progressBar, &backButton,
                 &primaryButton, &cancelButton };
    }
}
