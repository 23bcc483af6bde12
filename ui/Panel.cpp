#include "ui/Panel.h"

#include "ui/MiddleShortening.h"
#include "ui/PanelGeometry.h"
#include "ui/ReadingOrder.h"
#include "ui/ReasonLine.h"

#include "engine/request/FolderText.h"
#include "engine/payload/PayloadLayout.h"
#include "texts/Texts.h"

namespace
{
    void announceToScreenReader (const juce::String& announcement)
    {
        juce::AccessibilityHandler::postAnnouncement (announcement, juce::AccessibilityHandler::AnnouncementPriority::high);
    }
}

juce::String defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
               .getChildFile (nativeInstaller::payloadLayout::defaultVst3Folder)
               .getFullPathName();
}

Panel::Panel (Language languageToUse, Wording wordingToUse)
    : language (languageToUse), wording (wordingToUse),
      announce (announceToScreenReader)
{
    setOpaque (true);
    setPaintingIsUnclipped (true);
    setLookAndFeel (&theme);
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    // Faces looked up before the theme became the default would otherwise stay in JUCE's cache.
    juce::Typeface::clearTypefaceCache();
    setSize (panelGeometry::design.getWidth(), panelGeometry::design.getHeight());

    for (auto* child : std::initializer_list<juce::Component*> { &licenseEditor, &folderEditor, &acceptToggle,
                                                                  &backButton, &primaryButton, &cancelButton,
                                                                  &browseButton, &titleLabel, &subtitleLabel,
                                                                  &folderCaption, &statusLabel, &reasonLabel,
                                                                  &progressBar })
        addAndMakeVisible (child);

    // The reading order, which Tab follows through the controls that take the keyboard focus.
    auto position = 0;

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &subtitleLabel, &licenseEditor,
                                                                  &acceptToggle, &folderCaption, &folderEditor,
                                                                  &browseButton, &statusLabel, &reasonLabel,
                                                                  &progressBar, &backButton, &primaryButton,
                                                                  &cancelButton })
        child->setExplicitFocusOrder (++position);

    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    licenseEditor.setMultiLine (true, true);
    licenseEditor.setReadOnly (true);
    licenseEditor.setCaretVisible (false);
    licenseEditor.setScrollbarsShown (true);
    licenseEditor.setFont (juce::Font (16.0f, juce::Font::plain));
    licenseEditor.setLineSpacing (1.2f);
    licenseEditor.setIndents (18, 14);

    folderEditor.setFont (juce::Font (17.0f, juce::Font::plain));
    folderEditor.setText (defaultFolder(), false);
    folderEditor.onTextChange = [this] { refresh(); };

    titleLabel.setFont (juce::Font (32.0f, juce::Font::bold));
    subtitleLabel.setFont (juce::Font (18.0f, juce::Font::plain));
    folderCaption.setFont (juce::Font (18.0f, juce::Font::plain));
    statusLabel.setFont (juce::Font (20.0f, juce::Font::plain));
    reasonLabel.setFont (juce::Font (18.0f, juce::Font::plain));

    for (auto* label : std::initializer_list<juce::Label*> { &titleLabel, &subtitleLabel, &folderCaption, &statusLabel,
                                                            &reasonLabel })
        label->setColour (juce::Label::textColourId, paper);

    statusLabel.setJustificationType (juce::Justification::topLeft);
    reasonLabel.setJustificationType (juce::Justification::topLeft);
    progressBar.setPercentageDisplay (false);
    primaryButton.getProperties().set ("primary", true);

    acceptToggle.onClick = [this] { refresh(); };
    primaryButton.onClick = [this] { primaryClicked(); };
    backButton.onClick = [this]
    {
        if (page != Page::folder)
            return;

        page = Page::license;
        refresh();
    };
    cancelButton.onClick = [] { juce::JUCEApplicationBase::quit(); };
    browseButton.onClick = [this] { chooseFolder(); };

    loadLicenseText();
    refresh();
}

Panel::~Panel()
{
    // Waits for an installation that is still running; every quit path is closed while busy.
    if (worker.joinable())
        worker.join();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void Panel::loadLicenseText()
{
    licenseEditor.setText (licenseText (language), false);
    licenseEditor.setCaretPosition (0);
}

juce::String Panel::chosenFolder() const
{
    return folderEditor.getText().trim();
}

// Install stays disabled for a folder text that the installation would refuse.
bool Panel::chosenFolderIsUsable() const
{
    return nativeInstaller::folderFromText (chosenFolder()).has_value();
}

void Panel::refresh()
{
    licenseEditor.setVisible (page == Page::license);
    acceptToggle.setVisible (page == Page::license);
    folderEditor.setVisible (page == Page::folder);
    browseButton.setVisible (page == Page::folder);
    folderCaption.setVisible (page == Page::folder);
    statusLabel.setVisible (page == Page::installing || page == Page::finished);
    progressBar.setVisible (page == Page::installing && progressBarDue);

    const auto succeeded = resultCode == 0;
    const auto reason = page == Page::finished && ! succeeded ? reasonLine (outcome, language) : juce::String();
    reasonLabel.setVisible (reason.isNotEmpty());

    const auto title = page == Page::license ? TextKey::titleLicense
                     : page == Page::folder ? TextKey::titleFolder
                     : page == Page::installing ? TextKey::titleInstalling
                     : ! succeeded ? TextKey::titleNotCompleted
                     : wording == Wording::update ? TextKey::titleUpdateDone
                     : TextKey::titleInstallDone;

    const auto primary = page == Page::license || page == Page::installing ? TextKey::buttonNext
                       : page == Page::folder ? TextKey::buttonInstall
                       : wording == Wording::update ? TextKey::buttonOk
                       : TextKey::buttonClose;

    titleLabel.setText (text (title, language), juce::dontSendNotification);

    if (page == Page::license)
        subtitleLabel.setText (text (TextKey::hintLicense, language), juce::dontSendNotification);
    else if (page == Page::folder)
        subtitleLabel.setText (text (wording == Wording::update ? TextKey::hintUpdateFolder : TextKey::hintFolder, language),
                               juce::dontSendNotification);
    else
        subtitleLabel.setText ({}, juce::dontSendNotification);

    // An empty subtitle is left out of what a screen reader reads.
    subtitleLabel.setAccessible (subtitleLabel.getText().isNotEmpty());
    licenseEditor.setTitle (text (TextKey::titleLicense, language));
    progressBar.setTitle (text (TextKey::titleInstalling, language));
    folderEditor.setTitle (text (TextKey::folderLabel, language));

    primaryButton.setButtonText (text (primary, language));
    acceptToggle.setButtonText (text (TextKey::acceptTerms, language));
    folderCaption.setText (text (TextKey::folderLabel, language), juce::dontSendNotification);
    backButton.setButtonText (text (TextKey::buttonBack, language));
    browseButton.setButtonText (text (TextKey::buttonBrowse, language));
    cancelButton.setButtonText (text (TextKey::buttonCancel, language));

    backButton.setEnabled (page == Page::folder && ! busy);
    primaryButton.setEnabled (! busy && ((page == Page::license && acceptToggle.getToggleState())
                                         || (page == Page::folder && chosenFolderIsUsable())
                                         || page == Page::finished));
    cancelButton.setEnabled (! busy);

    if (page == Page::installing)
        statusLabel.setText (text (waitingShown ? TextKey::statusWaitingForAnotherInstallation : TextKey::statusInstalling, language),
                             juce::dontSendNotification);
    else if (page == Page::finished)
        statusLabel.setText (text (! succeeded ? TextKey::messageNotConfirmed
                                   : wording == Wording::update ? TextKey::messageUpdateDone
                                   : TextKey::messageInstallDone, language),
                             juce::dontSendNotification);

    showReason (reason);

    if (page != pageShown)
    {
        pageShown = page;
        focusPageControl();
        announce (reason.isEmpty() ? titleLabel.getText() : titleLabel.getText() + ". " + reason);
    }

    repaint();
}

void Panel::showReason (const juce::String& wholeReason)
{
    const auto font = reasonLabel.getFont();
    const auto width = (float) reasonLabel.getBorderSize().subtractedFrom (reasonLabel.getLocalBounds()).getWidth();
    const auto fitted = wholeReason.isEmpty() ? wholeReason
                                              : reasonLine (outcome, language, [&font, width] (const juce::String& path)
                                                            {
                                                                return shortenedInTheMiddle (path, font, width);
                                                            });

    reasonLabel.setText (fitted, juce::dontSendNotification);
    reasonLabel.setDescription (fitted == wholeReason ? juce::String() : wholeReason);
}

void Panel::focusPageControl()
{
    juce::Component* control = nullptr;

    switch (page)
    {
        case Page::license:
            control = &acceptToggle;
            break;

        case Page::folder:
            // While the folder cannot be used, the field is what needs attention.
            control = primaryButton.isEnabled() ? static_cast<juce::Component*> (&primaryButton) : &folderEditor;
            break;

        case Page::installing:
            break;

        case Page::finished:
            control = &primaryButton;
            break;
    }

    if (control != nullptr && control->isShowing())
        control->grabKeyboardFocus();
}

std::unique_ptr<juce::ComponentTraverser> Panel::createFocusTraverser()
{
    return std::make_unique<ReadingOrder>();
}

std::unique_ptr<juce::AccessibilityHandler> Panel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

void Panel::primaryClicked()
{
    if (busy)
        return;

    switch (page)
    {
        case Page::license:
            if (acceptToggle.getToggleState())
            {
                page = Page::folder;
                refresh();
            }
            break;

        case Page::folder:
            if (acceptToggle.getToggleState())
                advance();
            break;

        case Page::installing:
            break;

        case Page::finished:
            juce::JUCEApplicationBase::quit();
            break;
    }
}

void Panel::chooseFolder()
{
    chooser = std::make_unique<juce::FileChooser> (text (TextKey::chooseFolderTitle, language),
                                                   juce::File (folderEditor.getText()),
                                                   juce::String(),
                                                   true,
                                                   false,
                                                   nullptr);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safePanel = juce::Component::SafePointer<Panel> (this)] (const juce::FileChooser& dialog)
                          {
                              auto* panel = safePanel.getComponent();
                              const auto result = dialog.getResult();

                              if (panel == nullptr || result == juce::File())
                                  return;

                              panel->folderEditor.setText (result.getFullPathName(), true);
                          });
}
