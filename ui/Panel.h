#pragma once

#include "Theme.h"

#include <Language.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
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

// The backend's argument text for an installation into the folder, worded for an update when the
// process was started with "/UPDATE".
juce::String installArguments (const juce::String& folder);

// The installation wizard: a 1000 × 650 component that holds the widgets of all four pages and
// derives every widget from a few plain fields. All members belong to the message thread; the
// application, the window and the snapshot mode read and drive them directly.
class Panel : public juce::Component
{
public:
    explicit Panel (Language language);
    ~Panel() override;

    // Re-derives the visibility, text and enablement of every widget from the state, then repaints.
    void refresh();

    // Puts the licence agreement of `language` into licenseEditor, scrolled to its start.
    void loadLicenseText();

    // Moves to the installing page and installs into the trimmed folder text on a thread of its own;
    // the result page follows when the installation has ended. A folder text with a double quote
    // changes nothing.
    void advance();

    // Drives the panel through every page in English, Polish and French, writes a PNG preview of each
    // and a one-line JSON verdict into the folder, and returns whether every check passed. Installs
    // nothing.
    bool savePreviews (const juce::File& folder);

    void paint (juce::Graphics& g) override;
    void resized() override;

    Theme theme;
    Language language;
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

private:
    void primaryClicked();
    void chooseFolder();
    void showResult (int code);

    JUCE_DECLARE_NON_COPYABLE (Panel)
};
