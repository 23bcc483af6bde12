/*
 * Runs the wizard on one set of controls that are shown and hidden page by page. Clicks, and the
 * calls that open a page or offer maintenance, change members such as page, task, found and
 * outcome, and refresh() then works out from them what is visible, enabled, worded and focused. A
 * method that changes this state ends in refresh() or leaves that to its caller. An installation
 * runs on a worker thread, which is joined before its results are cleared or the panel goes away.
 * Paths are shortened to fit their labels, and the description then holds the whole text.
 */
#include "ui/Panel.h"

#include "ui/MiddleShortening.h"
#include "ui/PanelGeometry.h"
#include "ui/ReadingOrder.h"
#include "ui/ReasonLine.h"

#include "engine/common/StopRequest.h"
#include "engine/request/FolderText.h"
#include "engine/payload/PayloadLayout.h"
#include "texts/Texts.h"

#include <array>

namespace nativeInstaller
{
    namespace
    {
        void announceToScreenReader (const juce::String& announcement)
        {
            juce::AccessibilityHandler::postAnnouncement (announcement, juce::AccessibilityHandler::AnnouncementPriority::high);
        }

        void showInFileManager (const juce::File& folder)
        {
            folder.startAsProcess();
        }

        // The choices of the page for an installation found form one group: one of them is chosen at a time.
        constexpr auto maintenanceChoices = 1;

        // What starts each line of a list.
        const auto bullet = juce::String::fromUTF8 ("  \xe2\x80\xa2 ");

        // A catalogue text with the versions and the path put in.
        juce::String filledIn (TextKey key, Language language, const juce::String& installed,
                               const juce::String& payload, const juce::String& path = {})
        {
            // {text} stands for the installed version and {version} for the payload's. A
            // placeholder that the catalogue text lacks is simply not used, so texts with one
            // version or both can take the same arguments.
            return text (key, language).replace ("{text}", installed).replace ("{version}", payload).replace ("{path}", path);
        }

        // One line of a label's text with a path that is shortened in the middle until the line fits.
        juce::String lineWithPath (const juce::Label& label, const juce::String& line, const juce::String& path)
        {
            // The path gets what the rest of the line leaves: with 600 inside the label's border
            // and words that take 150, it has 450. The label needs its bounds by now. A line
            // without {path} comes back unchanged.
            const auto font = label.getFont();
            const auto width = (float) label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
            const auto room = width - font.getStringWidthFloat (line.replace ("{path}", {}));
            return line.replace ("{path}", shortenedInTheMiddle (path, font, room));
        }

        // Has to run before the text is set, because JUCE's editor applies setFont() to text added
        // afterwards, not to what it already holds.
        void setUpReadOnlyText (juce::TextEditor& editor)
        {
            editor.setMultiLine (true, true);
            editor.setReadOnly (true);
            editor.setCaretVisible (false);
            editor.setScrollbarsShown (true);
            editor.setFont (juce::Font (16.0f, juce::Font::plain));
            editor.setLineSpacing (1.2f);
            editor.setIndents (18, 14);
        }
    }

    juce::String defaultFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile (payloadLayout::defaultVst3Folder)
                   .getFullPathName();
    }

    // The order matters: the theme is in place before the controls get their fonts, and refresh()
    // comes last, once the size, fonts and texts that it measures and reads are there.
    Panel::Panel (Language languageToUse, Wording wordingToUse, Clock clockToUse)
        : language (languageToUse), wording (wordingToUse), clock (std::move (clockToUse)),
          announce (announceToScreenReader), openFolder (showInFileManager)
    {
        setOpaque (true);
        setPaintingIsUnclipped (true);
        setLookAndFeel (&theme);
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        // Faces looked up before the theme became the default would otherwise stay in JUCE's cache.
        juce::Typeface::clearTypefaceCache();
        setSize (panelGeometry::design.getWidth(), panelGeometry::design.getHeight());

        for (auto* child : controls.inDrawingOrder())
            addAndMakeVisible (child);

        // The reading order, which Tab follows through the controls that take the keyboard focus.
        auto position = 0;

        // Counts from 1, since JUCE takes 0 for no explicit order. KeyboardNavigation sorts the
        // choices of a radio group by the same numbers, so the arrows follow this order too.
        for (auto* child : controls.inReadingOrder())
            child->setExplicitFocusOrder (++position);

        setFocusContainerType (FocusContainerType::keyboardFocusContainer);

        setUpReadOnlyText (controls.licenseEditor);
        setUpReadOnlyText (controls.removalListEditor);

        // The font goes before the text, as in the read-only editors. The text is set without a
        // notification and before the handler, so that refresh() does not run on a panel that is
        // half set up.
        controls.folderEditor.setFont (juce::Font (17.0f, juce::Font::plain));
        controls.folderEditor.setText (defaultFolder(), false);
        controls.folderEditor.onTextChange = [this] { refresh(); };

        controls.titleLabel.setFont (juce::Font (32.0f, juce::Font::bold));
        controls.subtitleLabel.setFont (juce::Font (18.0f, juce::Font::plain));
        controls.folderCaption.setFont (juce::Font (18.0f, juce::Font::plain));
        controls.statusLabel.setFont (juce::Font (20.0f, juce::Font::plain));
        controls.reasonLabel.setFont (juce::Font (18.0f, juce::Font::plain));
        controls.detailsLabel.setFont (juce::Font (20.0f, juce::Font::plain));
        controls.whereLabel.setFont (juce::Font (18.0f, juce::Font::plain));
        controls.moveNote.setFont (juce::Font (18.0f, juce::Font::plain));

        for (auto* label : std::initializer_list<juce::Label*> { &controls.titleLabel, &controls.subtitleLabel,
                                                                &controls.folderCaption, &controls.statusLabel,
                                                                &controls.reasonLabel, &controls.detailsLabel,
                                                                &controls.whereLabel, &controls.moveNote })
            label->setColour (juce::Label::textColourId, paper);

        for (auto* label : std::initializer_list<juce::Label*> { &controls.statusLabel, &controls.reasonLabel,
                                                                &controls.detailsLabel, &controls.whereLabel,
                                                                &controls.moveNote })
            label->setJustificationType (juce::Justification::topLeft);

        // The shared group makes JUCE untick one choice when the other is ticked. Its id must not
        // be 0, which means no group: KeyboardNavigation would then not move between the choices
        // with the arrows. A click runs refresh() because Next depends on a choice.
        for (auto* choice : { &controls.installChoice, &controls.removeChoice })
        {
            choice->setRadioGroupId (maintenanceChoices, juce::dontSendNotification);
            choice->onClick = [this] { refresh(); };
        }

        controls.progressBar.setPercentageDisplay (false);
        controls.primaryButton.getProperties().set ("primary", true);

        controls.acceptToggle.onClick = [this] { refresh(); };
        controls.primaryButton.onClick = [this] { primaryClicked(); };
        controls.backButton.onClick = [this] { backClicked(); };
        controls.openFolderButton.onClick = [this]
        {
            // Both members are read at the click, so an opener set later is the one used.
            // refresh() shows the button only while installedInto is set.
            if (installedInto)
                openFolder (*installedInto);
        };
        controls.cancelButton.onClick = [this] { cancelClicked(); };
        controls.browseButton.onClick = [this] { chooseFolder(); };

        loadLicenseText();
        refresh();
    }

    Panel::~Panel()
    {
        // Waits for an installation that is still running; every quit path is closed while busy.
        if (worker.joinable())
            worker.join();

        // JUCE asserts when a look-and-feel is destroyed while still in use, so both references to
        // the theme are dropped while it is alive.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }

    void Panel::setLanguage (Language newLanguage)
    {
        language = newLanguage;
        loadLicenseText();
        refresh();
    }

    // Kept apart from refresh(), which runs at each change of the folder text and each tick:
    // setting the text there would throw the reader back to the start every time.
    void Panel::loadLicenseText()
    {
        controls.licenseEditor.setText (licenseText (language), false);
        controls.licenseEditor.setCaretPosition (0);
    }

    // Opens a page without the checks that the buttons make, so the folder page can come up with
    // the licence not accepted; primaryClicked() tests for that.
    void Panel::showPage (Page pageToShow)
    {
        page = pageToShow;
        refresh();
    }

    // The function must not be empty: refresh() calls it at a change of page without a test, and
    // an empty std::function throws.
    void Panel::setAnnouncer (std::function<void (const juce::String&)> announcer)
    {
        announce = std::move (announcer);
    }

    void Panel::setFolderOpener (std::function<void (const juce::File&)> opener)
    {
        openFolder = std::move (opener);
    }

    juce::String Panel::chosenFolder() const
    {
        return controls.folderEditor.getText().trim();
    }

    // Install stays disabled for a folder text that the installation would refuse.
    bool Panel::chosenFolderIsUsable() const
    {
        return folderFromText (chosenFolder()).has_value();
    }

    // The installation is one for the computer: a folder other than the recorded one moves it there.
    void Panel::showWhetherItMoves()
    {
        // Off the folder page, or with a text that gives no folder, there is nothing to compare
        // and the note is hidden.
        const auto folder = page == Page::folder ? folderFromText (chosenFolder()) : std::nullopt;
        const auto movedFrom = folder ? installationMovedBy (*folder) : std::nullopt;
        controls.moveNote.setVisible (movedFrom.has_value());

        if (! movedFrom)
            return;

        // The note wraps; a folder too long for a line of its own is shortened, and read whole by a screen reader.
        const auto font = controls.moveNote.getFont();
        // The path may take the whole width, not just what the words leave as in lineWithPath(),
        // because the note wraps.
        const auto width = (float) controls.moveNote.getBorderSize().subtractedFrom (controls.moveNote.getLocalBounds()).getWidth();
        const auto note = text (TextKey::noteInstallationMoves, language);
        const auto shown = note.replace ("{path}", shortenedInTheMiddle (movedFrom->getFullPathName(), font, width));
        const auto whole = note.replace ("{path}", movedFrom->getFullPathName());
        controls.moveNote.setText (shown, juce::dontSendNotification);
        // Emptied when nothing was cut, so that the description of an earlier, longer folder does
        // not linger.
        controls.moveNote.setDescription (shown == whole ? juce::String() : whole);
    }

    // Derives the controls from the members, so it can run any number of times. Two orders matter:
    // the buttons are enabled before focusPageControl() asks about them, and the title is set
    // before it is announced.
    void Panel::refresh()
    {
        // The result code counts on the finished page alone, so each use of succeeded below is
        // joined with a test for that page. The task matters earlier, for the titles while the
        // work runs.
        const auto succeeded = outcome.resultCode == 0;
        const auto removing = task == Task::removal;
        const auto showsWhere = page == Page::finished && succeeded && ! removing && installedInto.has_value();
        const auto showsKept = page == Page::finished && succeeded && removing && ! removalList.kept.isEmpty();

        controls.licenseEditor.setVisible (page == Page::license);
        controls.acceptToggle.setVisible (page == Page::license);
        controls.folderEditor.setVisible (page == Page::folder);
        controls.browseButton.setVisible (page == Page::folder);
        controls.folderCaption.setVisible (page == Page::folder);
        showWhetherItMoves();
        controls.statusLabel.setVisible (page == Page::installing || page == Page::finished);
        controls.progressBar.setVisible (page == Page::installing && (progressBarDue || waitingShown));
        controls.detailsLabel.setVisible (page == Page::maintenance);
        controls.installChoice.setVisible (page == Page::maintenance);
        controls.removeChoice.setVisible (page == Page::maintenance);
        controls.removalListEditor.setVisible (page == Page::confirmRemoval);
        // One label serves both: showsWhere needs an installation and showsKept a removal, so they
        // are never true together.
        controls.whereLabel.setVisible (showsWhere || showsKept);
        controls.openFolderButton.setVisible (showsWhere);

        const auto reason = page == Page::finished && ! succeeded ? failureReason() : juce::String();
        controls.reasonLabel.setVisible (reason.isNotEmpty());

        controls.titleLabel.setText (text (titleKey(), language), juce::dontSendNotification);
        controls.subtitleLabel.setText (subtitleKey() ? text (*subtitleKey(), language) : juce::String(), juce::dontSendNotification);

        // An empty subtitle is left out of what a screen reader reads.
        controls.subtitleLabel.setAccessible (controls.subtitleLabel.getText().isNotEmpty());
        controls.licenseEditor.setTitle (text (TextKey::titleLicense, language));
        controls.removalListEditor.setTitle (text (TextKey::titleConfirmRemoval, language));
        controls.progressBar.setTitle (text (removing ? TextKey::titleRemoving : TextKey::titleInstalling, language));
        controls.folderEditor.setTitle (text (TextKey::folderLabel, language));

        controls.primaryButton.setButtonText (text (primaryKey(), language));
        // Set at each refresh, so that it goes back to false when Back leaves the removal's page.
        controls.primaryButton.getProperties().set ("destructive", page == Page::confirmRemoval);
        controls.acceptToggle.setButtonText (text (TextKey::acceptTerms, language));
        controls.folderCaption.setText (text (TextKey::folderLabel, language), juce::dontSendNotification);
        controls.backButton.setButtonText (text (TextKey::buttonBack, language));
        controls.browseButton.setButtonText (text (TextKey::buttonBrowse, language));
        controls.cancelButton.setButtonText (text (TextKey::buttonCancel, language));
        controls.openFolderButton.setButtonText (text (TextKey::buttonOpenVst3Folder, language));

        // These are the cases that backClicked() handles, and the two have to change together. The
        // licence page has a page before it only when an installation was found, and a finished
        // removal has no way back.
        controls.backButton.setEnabled (! busy && (page == Page::folder
                                                   || (page == Page::finished && ! succeeded && ! removing)
                                                   || (found.has_value() && (page == Page::license || page == Page::confirmRemoval))));
        // The installing page is not in the list, so the button stays disabled there whatever busy
        // says. On the maintenance page Next waits until one of the choices is ticked.
        controls.primaryButton.setEnabled (! busy && ((page == Page::license && controls.acceptToggle.getToggleState())
                                                      || (page == Page::folder && chosenFolderIsUsable())
                                                      || (page == Page::maintenance && (controls.installChoice.getToggleState() || controls.removeChoice.getToggleState()))
                                                      || page == Page::confirmRemoval
                                                      || page == Page::finished));
        controls.cancelButton.setEnabled (! busy || cancelIsOffered());

        // Removal is asked about first, so the waiting text can appear for an installation only.
        // On other pages the label is hidden and keeps its old text.
        if (page == Page::installing)
            controls.statusLabel.setText (text (removing ? TextKey::statusRemoving
                                                : waitingShown ? TextKey::statusWaitingForAnotherInstallation
                                                : TextKey::statusInstalling, language),
                                          juce::dontSendNotification);
        else if (page == Page::finished)
            controls.statusLabel.setText (text (resultMessageKey(), language), juce::dontSendNotification);

        // The installation's own lines are fitted to the label as they always were; the others wrap.
        const auto message = resultMessageKey();
        // A scale of 0 stands for JUCE's default, which lets a line be squeezed sideways to fit; 1
        // forbids that, so a long message wraps at its full width.
        const auto fitted = page != Page::finished || message == TextKey::messageInstallDone || message == TextKey::messageUpdateDone
                         || message == TextKey::messageNotConfirmed;
        controls.statusLabel.setMinimumHorizontalScale (fitted ? 0.0f : 1.0f);

        showReason (reason);
        showDetails();

        if (showsKept)
            showWhatWasKept();
        else
            showWhereItWent();

        // refresh() also runs at each letter typed in the folder field, and without this test
        // would take the focus away from it. A second failure is announced again, because the
        // folder page was shown in between.
        if (page != pageShown)
        {
            pageShown = page;
            focusPageControl();
            announce (reason.isEmpty() ? controls.titleLabel.getText() : controls.titleLabel.getText() + ". " + reason);
        }

        repaint();
    }

    // The finished page leaves the switch and is decided below: first removal, then a failed
    // installation, then what the installation changed. Failure has to be settled before
    // changeMade(), which takes the payload's version to be in place. resultMessageKey() goes
    // through the same cases, and the two have to agree.
    TextKey Panel::titleKey() const
    {
        const auto succeeded = outcome.resultCode == 0;
        const auto removing = task == Task::removal;

        switch (page)
        {
            case Page::license:        return TextKey::titleLicense;
            case Page::folder:         return TextKey::titleFolder;
            case Page::installing:     return removing ? TextKey::titleRemoving : TextKey::titleInstalling;
            case Page::confirmRemoval: return TextKey::titleConfirmRemoval;

            case Page::maintenance:
                return byStanding (TextKey::titleInstalledSame, TextKey::titleInstalledOlder, TextKey::titleInstalledNewer);

            case Page::finished:
                break;
        }

        if (removing)
            return succeeded ? TextKey::titleRemoveDone
                 : outcome.removedInPart ? TextKey::titleRemovedInPart
                 : TextKey::titleRemoveNotCompleted;

        if (! succeeded)
            return TextKey::titleNotCompleted;

        switch (changeMade())
        {
            case Change::repaired:   return TextKey::titleRepairDone;
            case Change::updated:    return TextKey::titleUpdateDone;
            case Change::downgraded: return TextKey::titleDowngradeDone;
            case Change::installed:  break;
        }

        // No earlier version is known here, so the wording decides: a wizard worded as an update
        // ends as one.
        return wording == Wording::update ? TextKey::titleUpdateDone : TextKey::titleInstallDone;
    }

    TextKey Panel::resultMessageKey() const
    {
        if (task == Task::removal)
            return outcome.resultCode == 0 ? TextKey::messageRemoveDone
                 : outcome.removedInPart ? TextKey::messageRemovedInPart
                 : TextKey::messageRemoveNotConfirmed;

        if (outcome.resultCode != 0)
            return TextKey::messageNotConfirmed;

        switch (changeMade())
        {
            case Change::repaired:   return TextKey::messageRepairDone;
            case Change::updated:    return TextKey::messageUpdateDone;
            case Change::downgraded: return TextKey::messageDowngradeDone;
            case Change::installed:  break;
        }

        return wording == Wording::update ? TextKey::messageUpdateDone : TextKey::messageInstallDone;
    }

    // Told by the version that was installed in the folder before: the payload's version is there now.
    Panel::Change Panel::changeMade() const
    {
        // An empty version means that none was known in the folder. With a payload of, say, 2.0,
        // an earlier 1.9 is older and gives updated, 2.0 gives repaired, and 2.1 is newer and
        // gives downgraded.
        if (versionBefore.isEmpty())
            return Change::installed;

        switch (standingOf (versionBefore))
        {
            case Standing::same:  return Change::repaired;
            case Standing::newer: return Change::downgraded;
            case Standing::older: break;
        }

        return Change::updated;
    }

    // pathText is applied to the paths in the reason, so that showReason() can shorten them and
    // leave the words whole. refresh() calls without it to get the full text.
    juce::String Panel::failureReason (const std::function<juce::String (const juce::String&)>& pathText) const
    {
        return task == Task::removal ? removalReasonLine (outcome, language, pathText) : reasonLine (outcome, language, pathText);
    }

    // No key means an empty subtitle, which refresh() also hides from a screen reader. The
    // installing page has one only while an installation waits for another.
    std::optional<TextKey> Panel::subtitleKey() const
    {
        switch (page)
        {
            case Page::license:        return TextKey::hintLicense;
            case Page::folder:         return wording == Wording::update ? TextKey::hintUpdateFolder : TextKey::hintFolder;
            case Page::confirmRemoval: return TextKey::hintConfirmRemoval;

            case Page::maintenance:
                return byStanding (TextKey::hintInstalledSame, TextKey::hintInstalledOlder, TextKey::hintInstalledNewer);

            case Page::installing:
                if (waitingShown && task == Task::installation)
                    return TextKey::hintWaiting;
                break;

            case Page::finished:
                break;
        }

        return std::nullopt;
    }

    // The installing page gets Next as well, but refresh() keeps the button disabled there.
    TextKey Panel::primaryKey() const
    {
        switch (page)
        {
            case Page::folder:         return TextKey::buttonInstall;
            case Page::confirmRemoval: return TextKey::buttonRemove;
            case Page::finished:
                // The update's message asks for OK, whatever the wizard was opened for.
                return wording == Wording::update || titleKey() == TextKey::titleUpdateDone ? TextKey::buttonOk : TextKey::buttonClose;
            case Page::license:
            case Page::installing:
            case Page::maintenance:
                break;
        }

        return TextKey::buttonNext;
    }

    // With no installation found the older wording is used, so callers need not test found. Newer
    // means that the installed version is ahead of the payload's, not the other way round.
    TextKey Panel::byStanding (TextKey same, TextKey older, TextKey newer) const
    {
        switch (found ? found->standing : Standing::older)
        {
            case Standing::same:  return same;
            case Standing::newer: return newer;
            case Standing::older: break;
        }

        return older;
    }

    // The installed and the payload's versions and the folder, and the choices worded with them.
    void Panel::showDetails()
    {
        if (! found)
            return;

        const auto installed = found->installedVersion.isNotEmpty() ? found->installedVersion
                                                                    : text (TextKey::versionUnknown, language);
        const auto payload = found->payloadVersion;
        const auto location = text (TextKey::detailLocation, language);
        const auto wholeLocation = location.replace ("{path}", found->vst3Folder.getFullPathName());

        juce::StringArray lines { filledIn (TextKey::detailInstalledVersion, language, installed, payload),
                                  filledIn (TextKey::detailPayloadVersion, language, installed, payload) };
        // The location line alone is cut to fit. The version lines are the same in both strings,
        // so the two are equal when the path fitted.
        const auto shown = lines.joinIntoString ("\n") + "\n" + lineWithPath (controls.detailsLabel, location, found->vst3Folder.getFullPathName());
        const auto whole = lines.joinIntoString ("\n") + "\n" + wholeLocation;

        controls.detailsLabel.setText (shown, juce::dontSendNotification);
        controls.detailsLabel.setDescription (shown == whole ? juce::String() : whole);

        controls.installChoice.setButtonText (filledIn (byStanding (TextKey::choiceRepair, TextKey::choiceUpdate, TextKey::choiceDowngrade),
                                               language, installed, payload));
        controls.removeChoice.setButtonText (text (TextKey::choiceRemove, language));
    }

    // The version now installed (and the one it replaced), then the folders that the installation put the
    // VST3 bundle and the Audio Unit in.
    void Panel::showWhereItWent()
    {
        if (! installedInto)
            return;

        // A repair puts back the version that was there, so it gets the plain line; the other
        // would name the same version twice.
        const auto replaced = changeMade() == Change::updated || changeMade() == Change::downgraded;
        const auto versionLine = filledIn (replaced ? TextKey::versionReplaced : TextKey::versionInstalled, language,
                                           versionBefore, payloadLayout::version);

        const auto vst3 = installedVst3Bundle (*installedInto).getParentDirectory().getFullPathName();
        const auto audioUnit = installedAudioUnit().getParentDirectory().getFullPathName();
        const auto vst3Line = text (TextKey::whereVst3, language), audioUnitLine = text (TextKey::whereAudioUnit, language);

        showLinesWithPaths ({ { versionLine, {} }, { vst3Line, vst3 }, { audioUnitLine, audioUnit } });
    }

    // The user's own files that the removal left where they were, a path a line.
    void Panel::showWhatWasKept()
    {
        // The heading goes first and has no path. refresh() comes here only when something was
        // kept, so it does not stand alone.
        std::vector<std::pair<juce::String, juce::String>> lines { { text (TextKey::keptAfterRemoval, language), {} } };

        for (auto& file : removalList.kept)
            lines.push_back ({ bullet + "{path}", file.getFullPathName() });

        showLinesWithPaths (lines);
    }

    // whereLabel's lines, each path shortened in the middle until its line fits, and whole for a screen reader.
    void Panel::showLinesWithPaths (const std::vector<std::pair<juce::String, juce::String>>& lines)
    {
        // If one of three lines is cut, the description holds all three in full, so a screen
        // reader gets the whole label and not just that line.
        juce::StringArray shown, whole;

        for (auto& [line, path] : lines)
        {
            shown.add (lineWithPath (controls.whereLabel, line, path));
            whole.add (line.replace ("{path}", path));
        }

        controls.whereLabel.setText (shown.joinIntoString ("\n"), juce::dontSendNotification);
        controls.whereLabel.setDescription (shown == whole ? juce::String() : whole.joinIntoString ("\n"));
    }

    // The four items as a user knows them, each with its folder, then the user's own files that stay.
    void Panel::showRemovalList()
    {
        if (! found)
            return;

        // Kept in a member because refresh() and showWhatWasKept() still need it on the finished
        // page.
        removalList = removalListFor (found->vst3Folder);
        const auto places = installedItems (found->vst3Folder);
        // Keys and places are paired by index, so this order must be that of installedItems(): the
        // first key is worded with the folder of places[0]. An item added there needs a key here.
        const std::array<TextKey, 4> itemKeys { TextKey::itemVst3, TextKey::itemAudioUnit, TextKey::itemInstructions, TextKey::itemNotices };
        juce::StringArray lines { text (TextKey::listRemoved, language) };

        for (size_t item = 0; item < itemKeys.size(); ++item)
            lines.add (bullet + text (itemKeys[item], language).replace ("{path}", places[(int) item].getParentDirectory().getFullPathName()));

        lines.add ({});
        lines.add (text (removalList.kept.isEmpty() ? TextKey::listKeptNone : TextKey::listKept, language));

        for (auto& file : removalList.kept)
            lines.add (bullet + file.getFullPathName());

        // Filled when the removal is chosen rather than in refresh(), so that a refresh does not
        // lose the place to which the reader has scrolled.
        controls.removalListEditor.setText (lines.joinIntoString ("\n"), false);
        controls.removalListEditor.setCaretPosition (0);
    }

    void Panel::showReason (const juce::String& wholeReason)
    {
        // The reason is put together a second time with each path shortened to a full line of the
        // label, which wraps. An empty reason skips this and clears both the label and its
        // description.
        const auto font = controls.reasonLabel.getFont();
        const auto width = (float) controls.reasonLabel.getBorderSize().subtractedFrom (controls.reasonLabel.getLocalBounds()).getWidth();
        const auto fitted = wholeReason.isEmpty() ? wholeReason
                                                  : failureReason ([&font, width] (const juce::String& path)
                                                                   {
                                                                       return shortenedInTheMiddle (path, font, width);
                                                                   });

        controls.reasonLabel.setText (fitted, juce::dontSendNotification);
        controls.reasonLabel.setDescription (fitted == wholeReason ? juce::String() : wholeReason);
    }

    void Panel::focusPageControl()
    {
        juce::Component* control = nullptr;

        switch (page)
        {
            case Page::license:
                // Next depends on this box, so the focus starts here, even when it is already
                // ticked.
                control = &controls.acceptToggle;
                break;

            case Page::folder:
                // While the folder cannot be used, the field is what needs attention.
                control = controls.primaryButton.isEnabled() ? static_cast<juce::Component*> (&controls.primaryButton) : &controls.folderEditor;
                break;

            case Page::maintenance:
                // With no choice made yet, the choices are what needs attention.
                control = controls.primaryButton.isEnabled() ? static_cast<juce::Component*> (&controls.primaryButton) : &controls.installChoice;
                break;

            case Page::installing:
                break;

            case Page::confirmRemoval:
                // Removing is never what Return does by itself: it starts from Back.
                control = &controls.backButton;
                break;

            case Page::finished:
                control = &controls.primaryButton;
                break;
        }

        // While the panel is in no visible window, as during construction, JUCE cannot give a
        // control the focus, so none is asked for.
        if (control != nullptr && control->isShowing())
            control->grabKeyboardFocus();
    }

    // JUCE asks a focus container, which the constructor makes the panel, for this traverser to
    // learn the order in which a screen reader goes through its children. The caller owns the
    // result.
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
                if (controls.acceptToggle.getToggleState())
                {
                    page = Page::folder;
                    refresh();
                }
                break;

            case Page::folder:
                // showPage() can open this page directly, so acceptance of the licence is tested
                // again before the wizard goes on.
                if (controls.acceptToggle.getToggleState())
                    advance();
                break;

            case Page::maintenance:
                maintenanceChosen();
                break;

            case Page::confirmRemoval:
                startRemoval();
                break;

            case Page::installing:
                break;

            case Page::finished:
                juce::JUCEApplicationBase::quit();
                break;
        }
    }

    void Panel::backClicked()
    {
        if (busy)
            return;

        // A failed installation needs clearing up, while the other steps just change the page.
        // From the folder page Back leads to the licence and then, if an installation was found,
        // to the maintenance page. In other cases nothing has changed, so refresh() is skipped.
        if (page == Page::finished && outcome.resultCode != 0 && task == Task::installation)
            returnToFolderPage();
        else if (page == Page::folder)
            page = Page::license;
        else if (found && (page == Page::license || page == Page::confirmRemoval))
            page = Page::maintenance;
        else
            return;

        refresh();
    }

    // After a failed installation, the folder page as the user left it, the licence still accepted, for a
    // second installation once the reason's advice has been followed.
    void Panel::returnToFolderPage()
    {
        // Its result has been delivered: the thread has ended, or is about to.
        if (worker.joinable())
            worker.join();

        // Cleared after the join, when the thread can no longer write to them. Left as they were,
        // the two flags would show the bar or the wait at once on the next installing page, and
        // installedInto and versionBefore would describe the old attempt. backClicked() calls
        // refresh() afterwards.
        progress.done = 0;
        progress.total = 0;
        progress.waitingForAnotherInstallation = false;
        progressShown = 0.0;
        progressBarDue = false;
        waitingShown = false;
        outcome = {};
        installedInto.reset();
        versionBefore = {};
        page = Page::folder;
    }

    // Cancel quits, except while an installation runs: while it still waits for another installation,
    // nothing has changed yet, and Cancel stops it there; the wizard quits once it has stopped.
    void Panel::cancelClicked()
    {
        if (! busy)
        {
            juce::JUCEApplicationBase::quit();
            return;
        }

        if (! cancelIsOffered())
            return;

        // Makes cancelIsOffered() false, so that refresh() disables the button and a second click
        // does nothing. The wizard does not quit here, because the worker is still running.
        cancelRequested = true;
        requestStop();
        refresh();
    }

    bool Panel::cancelIsOffered() const
    {
        // Used both to enable Cancel and to act on it, so that the two cannot disagree. A removal
        // is not stopped this way, nor an installation that is past its wait.
        return busy && page == Page::installing && task == Task::installation && waitingShown && ! cancelRequested;
    }

    void Panel::offerMaintenance (const InstallationFound& installation)
    {
        // All of the state is set before the one refresh() at the end, hence the calls without
        // notification. Once found is set, Back has a page to return to from the licence, and the
        // folder page starts from this installation's folder.
        found = installation;
        controls.folderEditor.setText (installation.vst3Folder.getFullPathName(), false);

        // Updating and repairing are the usual choices; going back to an older version is never proposed.
        controls.installChoice.setToggleState (installation.standing != Standing::newer, juce::dontSendNotification);
        // For an installed version newer than the payload's, both choices are now off: Next is
        // disabled and focusPageControl() picks the first choice. Otherwise Next is enabled and
        // gets the focus.
        controls.removeChoice.setToggleState (false, juce::dontSendNotification);

        page = Page::maintenance;
        refresh();
    }

    void Panel::maintenanceChosen()
    {
        if (controls.installChoice.getToggleState())
        {
            // Holds for repairs and downgrades too. titleKey() and resultMessageKey() ask
            // changeMade() first, so this wording settles the final text only when the earlier
            // version is not known.
            wording = Wording::update;
            page = Page::license;
        }
        else if (controls.removeChoice.getToggleState())
        {
            // Comes before refresh(), so that the editor already holds the list when the page
            // appears.
            showRemovalList();
            page = Page::confirmRemoval;
        }
        else
        {
            return;
        }

        refresh();
    }

    bool Panel::downgradeChosen() const
    {
        // Can be asked on later pages as well, since the hidden choice keeps its tick. It is false
        // when removal was chosen, as the two choices share a radio group.
        return found && found->standing == Standing::newer && controls.installChoice.getToggleState();
    }

    void Panel::chooseFolder()
    {
        // Held in a member because launchAsync() returns at once and the chooser must live until
        // the dialog closes. The first flag asks for the system's own dialog; the second keeps it
        // from opening packages such as bundles as if they were folders.
        chooser = std::make_unique<juce::FileChooser> (text (TextKey::chooseFolderTitle, language),
                                                       juce::File (controls.folderEditor.getText()),
                                                       juce::String(),
                                                       true,
                                                       false,
                                                       nullptr);

        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safePanel = juce::Component::SafePointer<Panel> (this)] (const juce::FileChooser& dialog)
                              {
                                  // The panel may be gone by the time the dialog closes; the
                                  // SafePointer then gives null rather than a dangling pointer.
                                  auto* panel = safePanel.getComponent();
                                  const auto result = dialog.getResult();

                                  // JUCE returns an empty File when the dialog was cancelled, and
                                  // the folder text then stays as it was.
                                  if (panel == nullptr || result == juce::File())
                                      return;

                                  // Notifies, unlike the other calls that set this text, so that
                                  // refresh() checks the new folder, enables or disables Install
                                  // and updates the note about a move.
                                  panel->controls.folderEditor.setText (result.getFullPathName(), true);
                              });
    }
}
