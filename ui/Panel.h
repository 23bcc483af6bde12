#pragma once

#include "ui/KeyboardNavigation.h"
#include "ui/Theme.h"

#include "texts/Language.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// The wizard page the panel shows.
enum class Page : std::int32_t
{
    license = 0,
    folder = 1,
    installing = 2,
    finished = 3
};

// The full path of the per-user VST3 folder, "Library/Audio/Plug-Ins/VST3" in the home folder.
juce::String defaultFolder();

// The backend's argument text for an installation into the folder, with "/UPDATE" for an update.
juce::String installArguments (const juce::String& folder, Wording wording);

// The installation wizard: a 1000 × 650 component that holds the widgets of all four pages and
// derives every widget from a few plain fields. All members belong to the message thread; the
// application, the window and the snapshot mode read and drive them directly. It can be used from the
// keyboard alone (KeyboardNavigation) and is read by screen readers in its own language.
class Panel : public juce::Component
{
public:
    Panel (Language language, Wording wording);
    ~Panel() override;

    // Re-derives the visibility, text and enablement of every widget from the state, then repaints.
    // When the page has changed, the focus goes to the page's control and its title is announced.
    void refresh();

    // Puts the keyboard focus on the control a person uses next on the page shown: the accept toggle,
    // the primary button (the folder field while the folder is unusable), nothing while installing.
    void focusPageControl();

    // Puts the licence agreement of `language` into licenseEditor, scrolled to its start.
    void loadLicenseText();

    // Moves to the installing page and installs into the chosen folder on a thread of its own; the result
    // page follows when the installation has ended. A folder that the installation would refuse
    // changes nothing.
    void advance();

    // The folder text as the user left it, without the white space around it.
    juce::String chosenFolder() const;
    bool chosenFolderIsUsable() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Theme theme;
    Language language;
    const Wording wording;
    Page page = Page::license;
    bool busy = false;
    int resultCode = 0;

    juce::TextEditor licenseEditor;
    juce::TextEditor folderEditor;
    juce::ToggleButton acceptToggle;
    juce::TextButton backButton;
    juce::TextButton primaryButton;
    juce::TextButton cancelButton;
    juce::TextButton browseButton;
    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::Label folderCaption;
    juce::Label statusLabel;
    std::unique_ptr<juce::FileChooser> chooser;
    std::thread worker;

    // Tells a screen reader the title of each page as it appears; by default a spoken announcement.
    std::function<void (const juce::String&)> announce;

private:
    void primaryClicked();
    void chooseFolder();
    void showResult (int code);

    // Screen readers see the panel as a group of its visible controls, in reading order; what the
    // panel paints itself (backdrop, logo, header texts) is not part of it.
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::optional<Page> pageShown;
    KeyboardNavigation keyboard { *this };

    JUCE_DECLARE_NON_COPYABLE (Panel)
};
