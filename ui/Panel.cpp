#include "Panel.h"

#include <CommandLine.h>
#include <FolderText.h>
#include <Texts.h>

namespace
{
    // Install stays disabled for a folder text that the installation would refuse.
    bool isUsableFolder (const juce::String& folderText)
    {
        return nativeInstaller::folderFromText (folderText).has_value();
    }
}

juce::String defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
               .getChildFile ("Library/Audio/Plug-Ins/VST3")
               .getFullPathName();
}

Panel::Panel (Language languageToUse)
    : language (languageToUse)
{
    setOpaque (true);
    setPaintingIsUnclipped (true);
    setLookAndFeel (&theme);
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    // Faces looked up before the theme became the default would otherwise stay in JUCE's cache.
    juce::Typeface::clearTypefaceCache();
    setSize (1000, 650);

    for (auto* child : std::initializer_list<juce::Component*> { &licenseEditor, &folderEditor, &acceptToggle,
                                                                  &backButton, &primaryButton, &cancelButton,
                                                                  &browseButton, &titleLabel, &subtitleLabel,
                                                                  &folderCaption, &statusLabel })
        addAndMakeVisible (child);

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

    for (auto* label : { &titleLabel, &subtitleLabel, &folderCaption, &statusLabel })
        label->setColour (juce::Label::textColourId, paper);

    statusLabel.setJustificationType (juce::Justification::topLeft);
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

void Panel::refresh()
{
    const auto folderText = folderEditor.getText().trim();

    licenseEditor.setVisible (page == Page::license);
    acceptToggle.setVisible (page == Page::license);
    folderEditor.setVisible (page == Page::folder);
    browseButton.setVisible (page == Page::folder);
    folderCaption.setVisible (page == Page::folder);
    statusLabel.setVisible (page == Page::installing || page == Page::finished);

    const auto succeeded = resultCode == 0;

    const auto title = page == Page::license ? TextKey::titleLicense
                     : page == Page::folder ? TextKey::titleFolder
                     : page == Page::installing ? TextKey::titleInstalling
                     : ! succeeded ? TextKey::titleNotCompleted
                     : updateRequested ? TextKey::titleUpdateDone
                     : TextKey::titleInstallDone;

    const auto primary = page == Page::license || page == Page::installing ? TextKey::buttonNext
                       : page == Page::folder ? TextKey::buttonInstall
                       : updateRequested ? TextKey::buttonOk
                       : TextKey::buttonClose;

    titleLabel.setText (text (title, language), juce::dontSendNotification);

    if (page == Page::license)
        subtitleLabel.setText (text (TextKey::hintLicense, language), juce::dontSendNotification);
    else if (page == Page::folder)
        subtitleLabel.setText (text (updateRequested ? TextKey::hintUpdateFolder : TextKey::hintFolder, language),
                               juce::dontSendNotification);
    else
        subtitleLabel.setText ({}, juce::dontSendNotification);

    primaryButton.setButtonText (text (primary, language));
    acceptToggle.setButtonText (text (TextKey::acceptTerms, language));
    folderCaption.setText (text (TextKey::folderLabel, language), juce::dontSendNotification);
    backButton.setButtonText (text (TextKey::buttonBack, language));
    browseButton.setButtonText (text (TextKey::buttonBrowse, language));
    cancelButton.setButtonText (text (TextKey::buttonCancel, language));

    backButton.setEnabled (page == Page::folder && ! busy);
    primaryButton.setEnabled (! busy && ((page == Page::license && acceptToggle.getToggleState())
                                         || (page == Page::folder && isUsableFolder (folderText))
                                         || page == Page::finished));
    cancelButton.setEnabled (! busy);

    if (page == Page::installing)
        statusLabel.setText (text (TextKey::statusInstalling, language), juce::dontSendNotification);
    else if (page == Page::finished)
        statusLabel.setText (text (! succeeded ? TextKey::messageNotConfirmed
                                   : updateRequested ? TextKey::messageUpdateDone
                                   : TextKey::messageInstallDone, language),
                             juce::dontSendNotification);

    repaint();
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
            if (acceptToggle.getToggleState() && isUsableFolder (folderEditor.getText().trim()))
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
