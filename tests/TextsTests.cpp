#include "texts/Texts.h"

#include <InstallerData.h>

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const Language languages[] { Language::english, Language::polish, Language::french };
}

TEST (Texts, wordingFollowsTheLanguage)
{
    struct Case { TextKey key; const char* english; const char* polish; const char* french; };

    const Case cases[] {
        { TextKey::windowTitle,   "SOLAR CANYON — Installer", "SOLAR CANYON — Instalator", "SOLAR CANYON — Installateur" },
        { TextKey::titleFolder,   "Installation folder", "Folder instalacji", "Dossier d’installation" },
        { TextKey::buttonBrowse,  "Browse…", "Przeglądaj…", "Parcourir…" },
        { TextKey::buttonNext,    "Next >", "Dalej >", "Suivant >" },
        { TextKey::buttonClose,   "Close", "Zamknij", "Fermer" },
        { TextKey::buttonOk,      "OK", "OK", "OK" },
        { TextKey::titleUpdateDone, "Update installed successfully", "Aktualizacja zainstalowana pomyślnie",
                                    "Mise à jour installée avec succès" },
        { TextKey::statusInstalling, "Installing the plug-in and required documents…",
                                     "Instalowanie wtyczki i wymaganych dokumentów…",
                                     "Installation du plug-in et des documents requis…" },
        { TextKey::messageNotConfirmed,
          "No successful installation was confirmed. Close the DAW and run the installer again.",
          "Nie potwierdzono poprawnej instalacji. Zamknij DAW i uruchom instalator ponownie.",
          "Aucune installation réussie n’a été confirmée. Fermez le DAW et relancez l’installeur." },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (text (c.key, Language::english), utf8 (c.english));
        EXPECT_EQ (text (c.key, Language::polish), utf8 (c.polish));
        EXPECT_EQ (text (c.key, Language::french), utf8 (c.french));
        EXPECT_EQ (text (c.key, (Language) 7), utf8 (c.english)) << "an unknown language reads English";
        EXPECT_EQ (text (c.key, (Language) -1), utf8 (c.english));
    }
}

TEST (Texts, typographyIsSingleCharacters)
{
    const auto ellipsis = (juce::juce_wchar) 0x2026;
    const auto apostrophe = (juce::juce_wchar) 0x2019;
    const auto emDash = (juce::juce_wchar) 0x2014;

    for (auto language : languages)
    {
        EXPECT_EQ (text (TextKey::buttonBrowse, language).getLastCharacter(), ellipsis);
        EXPECT_FALSE (text (TextKey::buttonBrowse, language).contains ("..."));
        EXPECT_EQ (text (TextKey::statusInstalling, language).getLastCharacter(), ellipsis);
        EXPECT_EQ (text (TextKey::statusWaitingForAnotherInstallation, language).getLastCharacter(), ellipsis);
        EXPECT_EQ (text (TextKey::windowTitle, language).substring (12, 15), juce::String (" ") + juce::String::charToString (emDash) + " ");
        EXPECT_TRUE (text (TextKey::buttonNext, language).endsWith (" >"));
    }

    for (auto key : { TextKey::titleFolder, TextKey::hintLicense, TextKey::hintUpdateFolder, TextKey::acceptTerms,
                      TextKey::messageUpdateDone, TextKey::messageNotConfirmed, TextKey::reasonNotEnoughSpace,
                      TextKey::reasonFolderNotWritable, TextKey::reasonNotAFolder, TextKey::reasonDriveMissing,
                      TextKey::reasonLinkLeadsNowhere, TextKey::reasonDriveFailed, TextKey::reasonNoRoomForFiles,
                      TextKey::reasonAnotherInstallationRunning, TextKey::reasonNotYourHome, TextKey::reasonInstallerDamaged,
                      TextKey::reasonInterrupted, TextKey::reasonCheckInterrupted, TextKey::reasonPreviousVersionKeptAside, TextKey::reasonUnexpected,
                      TextKey::statusWaitingForAnotherInstallation, TextKey::reasonNewerVersionInstalled,
                      TextKey::hintInstalledSame, TextKey::listKeptNone, TextKey::messageRemoveDone,
                      TextKey::messageRemoveNotConfirmed, TextKey::messageRepairDone, TextKey::messageDowngradeDone,
                      TextKey::hintWaiting, TextKey::messageRemovedInPart, TextKey::reasonRemovalNotWritable,
                      TextKey::reasonRemovalInterrupted, TextKey::noteNothingRemoved })
    {
        EXPECT_TRUE (text (key, Language::french).containsChar (apostrophe));
        EXPECT_FALSE (text (key, Language::french).containsChar ('\''));
    }
}

TEST (Texts, everyKeyIsWordedInEveryLanguage)
{
    for (auto key = (int) TextKey::windowTitle; key <= (int) TextKey::decimalSeparator; ++key)
    {
        for (auto language : languages)
            EXPECT_TRUE (text ((TextKey) key, language).isNotEmpty()) << key;

        // Polish writes the decimal units as English does.
        const auto sharedWithPolish = (TextKey) key == TextKey::buttonOk
                                   || ((TextKey) key >= TextKey::sizeKilobytes && (TextKey) key <= TextKey::sizeTerabytes);
        EXPECT_EQ (text ((TextKey) key, Language::english) == text ((TextKey) key, Language::polish), sharedWithPolish) << key;
        EXPECT_EQ (text ((TextKey) key, Language::english) == text ((TextKey) key, Language::french), (TextKey) key == TextKey::buttonOk) << key;
    }
}

TEST (Texts, licenceIsDecodedOverItsByteCount)
{
    struct Case { Language language; const char* data; int size; const char* heading; };

    const Case cases[] {
        { Language::english,        InstallerData::LICENSE_EN_txt, InstallerData::LICENSE_EN_txtSize, "SOLAR CANYON" },
        { Language::polish,         InstallerData::LICENSE_PL_txt, InstallerData::LICENSE_PL_txtSize, "SOLAR CANYON" },
        { Language::french,         InstallerData::LICENSE_FR_txt, InstallerData::LICENSE_FR_txtSize, "SOLAR CANYON" },
        { (Language) 9,   InstallerData::LICENSE_EN_txt, InstallerData::LICENSE_EN_txtSize, "SOLAR CANYON" },
    };

    for (auto& c : cases)
    {
        const auto licence = licenseText (c.language);
        EXPECT_EQ ((int) licence.getNumBytesAsUTF8(), c.size) << "the whole text, down to its last line";
        EXPECT_EQ (licence, juce::String::fromUTF8 (c.data, c.size));
        EXPECT_TRUE (licence.startsWith (c.heading));
        EXPECT_TRUE (licence.endsWithChar ('\n'));
        EXPECT_FALSE (licence.containsChar ('\r'));
        EXPECT_FALSE (licence.containsChar (0));
    }

    EXPECT_NE (licenseText (Language::polish), licenseText (Language::english));
    EXPECT_NE (licenseText (Language::french), licenseText (Language::english));
    EXPECT_GT (licenseText (Language::polish).getNumBytesAsUTF8(), (size_t) licenseText (Language::polish).length())
        << "the Polish text is full of multi-byte characters";
}
