/*
 * Keeps the wording of the wizard in English, Polish and French and hands out one piece at a time
 * as a juce::String. A call to text() goes through a large switch that builds a record of three
 * UTF-8 pointers for the key, picks one of them by language and decodes it; licenseText() uses the
 * same pick on resource names and decodes an embedded file instead. Nothing is stored between
 * calls, so their order does not matter. Names in braces, such as {path}, come out exactly as
 * written, and whoever asks for such a text has to fill them in.
 */
#include "texts/Texts.h"

#include <ResourceLookups.h>

namespace nativeInstaller
{
    namespace
    {
        // The three UTF-8 versions of one text.
        struct Translations
        {
            // The table fills these three fields by position, so the order English, Polish, French
            // is part of its format: two swapped texts would still compile and show the wrong
            // language. The pointers refer to string literals, which live as long as the program,
            // so a record can be returned and copied freely without owning anything.
            const char* english;
            const char* polish;
            const char* french;
        };

        // A template so that one language switch serves both the texts and the resource names. It
        // returns a copy of the chosen item, which for a const char* is just the pointer. The
        // three arguments must deduce to one type; string literals passed directly deduce to
        // arrays, which a function cannot return, so such a caller has to name the type itself.
        template <typename Item>
        Item choose (Language language, const Item& english, const Item& polish, const Item& french)
        {
            switch (language)
            {
                case Language::polish: return polish;
                case Language::french: return french;
                // English has its own label so that the switch names each language, and shares its
                // result with default. The enum has a fixed underlying type, so a number cast to
                // it can hold a value with no name: 7, for instance, matches no label and ends
                // here with the English text instead of leaving the function without a result.
                case Language::english:
                default:     return english;
            }
        }

        // The one text that reads the same in every language.
        constexpr const char* okText = "OK";

        // Builds the record for one key on each call; only pointers are written, no text is
        // copied. A new key needs a case here with its three versions, and the same names in
        // braces have to appear in each of them, or one language would show a sentence with a
        // value missing.
        Translations translationsOf (TextKey key)
        {
            // There is deliberately no default label: compilers that check switches over an enum
            // can then warn about a key that has no case. A default would silence that warning and
            // leave the gap to be found only when the text is asked for.
            switch (key)
            {
                // The dash and the accented letters sit in ordinary narrow literals, and text()
                // decodes their bytes as UTF-8. The source therefore has to be saved and compiled
                // as UTF-8; with another encoding the plain letters would survive, but characters
                // such as "—" or "ś" would come out garbled.
                case TextKey::windowTitle:         return { "SOLAR CANYON — Installer", "SOLAR CANYON — Instalator", "SOLAR CANYON — Installateur" };
                case TextKey::chooseFolderTitle:   return { "Choose VST3 folder", "Wybierz folder VST3", "Choisissez le dossier VST3" };
                case TextKey::titleLicense:        return { "License agreement", "Umowa licencyjna", "Contrat de licence" };
                // The French texts write the apostrophe as ’, while the English ones use the plain
                // '. A search or comparison with the plain character does not find the French
                // wording.
                case TextKey::titleFolder:         return { "Installation folder", "Folder instalacji", "Dossier d’installation" };
                case TextKey::titleInstalling:     return { "Installing SOLAR CANYON", "Instalowanie SOLAR CANYON", "Installation de SOLAR CANYON" };
                // An update and a first installation have separate titles, and this function is
                // told only the key, not which of the two is running. The choice between this key
                // and titleInstallDone, like the one between hintUpdateFolder and hintFolder,
                // therefore has to be made before text() is called.
                case TextKey::titleUpdateDone:     return { "Update installed successfully", "Aktualizacja zainstalowana pomyślnie", "Mise à jour installée avec succès" };
                case TextKey::titleInstallDone:    return { "Installation complete", "Instalacja zakończona", "Installation terminée" };
                case TextKey::titleNotCompleted:   return { "Installation was not completed", "Instalacja nie została zakończona", "Installation non terminée" };
                case TextKey::hintLicense:         return { "Read the terms before installing.", "Przeczytaj warunki przed instalacją.", "Lisez les conditions avant l’installation." };
                case TextKey::hintUpdateFolder:    return { "Save your work. Remove all plugin instances when setup asks.",
                                                            "Zapisz pracę. Na prośbę instalatora wypnij wszystkie instancje wtyczki.",
                                                            "Enregistrez votre travail. Retirez toutes les instances si l’installeur le demande." };
                case TextKey::hintFolder:          return { "Close your DAW. Keep the standard VST3 folder or choose another one.",
                                                            "Zamknij DAW. Zostaw standardowy folder VST3 lub wybierz własny.",
                                                            "Fermez votre DAW. Gardez le dossier VST3 standard ou choisissez-en un autre." };
                case TextKey::acceptTerms:         return { "I accept the terms of the license agreement", "Akceptuję warunki umowy licencyjnej", "J’accepte les conditions du contrat de licence" };
                case TextKey::folderLabel:         return { "VST3 plug-in folder", "Folder wtyczek VST3", "Dossier des plug-ins VST3" };
                // The path stands in the middle of the sentence in all three languages, so the
                // text cannot be built by adding a path to its end. It also announces a move: it
                // is true only when the plug-in is already installed in a folder other than the
                // one now chosen.
                case TextKey::noteInstallationMoves: return { "SOLAR CANYON is installed in {path}; installing here moves it",
                                                              "Wtyczka SOLAR CANYON jest zainstalowana w {path}; instalacja tutaj ją przeniesie",
                                                              "SOLAR CANYON est installé dans {path} ; l’installer ici le déplace" };
                case TextKey::buttonBack:          return { "Back", "Wstecz", "Retour" };
                case TextKey::buttonBrowse:        return { "Browse…", "Przeglądaj…", "Parcourir…" };
                // Two other texts quote this caption, hintWaiting and hintInstalledNewer, each in
                // its own language. Renaming the button in one language means changing the word
                // there too, or the hint would point to a button that the user cannot find.
                case TextKey::buttonCancel:        return { "Cancel", "Anuluj", "Annuler" };
                case TextKey::buttonNext:          return { "Next >", "Dalej >", "Suivant >" };
                case TextKey::buttonInstall:       return { "Install", "Instaluj", "Installer" };
                case TextKey::buttonClose:         return { "Close", "Zamknij", "Fermer" };
                // The constant is given three times because a field left out would be set to null.
                // With only the first one given, English would still read "OK", while Polish and
                // French would get no caption.
                case TextKey::buttonOk:            return { okText, okText, okText };
                case TextKey::statusWaitingForAnotherInstallation:
                    return { "Waiting for another installation to end…",
                             "Oczekiwanie na zakończenie innej instalacji…",
                             "En attente de la fin d’une autre installation…" };
                case TextKey::statusInstalling:    return { "Installing the plug-in and required documents…",
                                                            "Instalowanie wtyczki i wymaganych dokumentów…",
                                                            "Installation du plug-in et des documents requis…" };
                // Hosts can keep a loaded plug-in in memory after its file was replaced, so a
                // finished update does not yet mean that the new version is running; that is why
                // the text asks for a fresh insert and, failing that, a restart. It also tells the
                // user to click OK, so it has to be changed together with the caption of that
                // button.
                case TextKey::messageUpdateDone:   return { "Click OK, then insert SOLAR CANYON again and reopen its window to use the new version. If the host keeps the old version in memory, restart the host.",
                                                            "Kliknij OK, a następnie wepnij SOLAR CANYON ponownie i otwórz ją od nowa. Jeśli host zachował poprzednią wersję w pamięci, uruchom go ponownie.",
                                                            "Cliquez sur OK, puis réinsérez SOLAR CANYON et rouvrez sa fenêtre. Si l’hôte conserve l’ancienne version en mémoire, relancez-le." };
                case TextKey::messageInstallDone:  return { "Open your DAW and scan VST3 plug-ins.", "Otwórz DAW i przeskanuj wtyczki VST3.", "Ouvrez votre DAW et analysez les plug-ins VST3." };
                case TextKey::messageNotConfirmed: return { "No successful installation was confirmed. Close the DAW and run the installer again.",
                                                            "Nie potwierdzono poprawnej instalacji. Zamknij DAW i uruchom instalator ponownie.",
                                                            "Aucune installation réussie n’a été confirmée. Fermez le DAW et relancez l’installeur." };
                case TextKey::titleRepairDone:     return { "SOLAR CANYON was repaired", "Wtyczka SOLAR CANYON została naprawiona", "SOLAR CANYON a été réparé" };
                case TextKey::messageRepairDone:   return { "Insert SOLAR CANYON again in your DAW and reopen its window. If the host keeps the plug-in in memory, restart the host.",
                                                            "Wepnij wtyczkę SOLAR CANYON ponownie w DAW i otwórz ją od nowa. Jeśli host trzyma ją w pamięci, uruchom go ponownie.",
                                                            "Réinsérez SOLAR CANYON dans votre DAW et rouvrez sa fenêtre. Si l’hôte garde le plug-in en mémoire, relancez-le." };
                case TextKey::titleDowngradeDone:  return { "Older version installed", "Zainstalowano starszą wersję", "Version plus ancienne installée" };
                // Needs its own wording because the version that may linger in memory is the newer
                // one here, the reverse of an update. The update message speaks of an old version
                // and would mislead after a downgrade.
                case TextKey::messageDowngradeDone: return { "Insert SOLAR CANYON again in your DAW to use this version. If the host keeps the newer version in memory, restart the host.",
                                                            "Wepnij wtyczkę SOLAR CANYON ponownie, aby używać tej wersji. Jeśli host zachował nowszą wersję w pamięci, uruchom go ponownie.",
                                                            "Réinsérez SOLAR CANYON pour utiliser cette version. Si l’hôte conserve la version plus récente en mémoire, relancez-le." };
                case TextKey::versionInstalled:    return { "Version {version} is installed.", "Zainstalowana wersja: {version}.", "Version installée : {version}." };
                // Two versions in one sentence need two names: {version} is the one now installed
                // and {text} the one it replaced. With 1.3.0 and 1.2.0 the English reads "Version
                // 1.3.0 is installed, in place of 1.2.0." Exchanging the two values would report
                // the opposite of what happened.
                case TextKey::versionReplaced:     return { "Version {version} is installed, in place of {text}.",
                                                            "Zainstalowana wersja: {version}, w miejsce wersji {text}.",
                                                            "Version installée : {version}, à la place de la version {text}." };
                // This is a promise as well as a hint: it holds only while the run has not touched
                // the disk. Shown after the first change it would be untrue, and Cancel would no
                // longer mean that nothing has to be undone.
                case TextKey::hintWaiting:         return { "Nothing has been changed yet. Cancel stops the installation here.",
                                                            "Niczego jeszcze nie zmieniono. Anuluj przerywa instalację w tym miejscu.",
                                                            "Rien n’a encore été modifié. Annuler arrête l’installation ici." };
                case TextKey::whereVst3:           return { "VST3 plug-in: {path}", "Wtyczka VST3: {path}", "Plug-in VST3 : {path}" };
                case TextKey::whereAudioUnit:      return { "Audio Unit: {path}", "Wtyczka Audio Unit: {path}", "Plug-in Audio Unit : {path}" };
                case TextKey::buttonOpenVst3Folder: return { "Open VST3 folder", "Otwórz folder VST3", "Ouvrir le dossier VST3" };
                // Same, older and newer describe the installed version as compared with the one in
                // this installer, not the other way round. With 1.2.0 installed and 1.3.0 in the
                // installer, the matching texts are titleInstalledOlder, hintInstalledOlder and
                // choiceUpdate, which offers "Update from 1.2.0 to 1.3.0"; the newer case goes
                // with choiceDowngrade and the same one with choiceRepair. Mixing keys from two
                // cases would make the page contradict itself.
                case TextKey::titleInstalledSame:  return { "SOLAR CANYON is already installed", "Wtyczka SOLAR CANYON jest już zainstalowana", "SOLAR CANYON est déjà installé" };
                case TextKey::titleInstalledOlder: return { "An older SOLAR CANYON is installed", "Zainstalowana jest starsza wersja", "Une version plus ancienne est installée" };
                case TextKey::titleInstalledNewer: return { "A newer SOLAR CANYON is installed", "Zainstalowana jest nowsza wersja", "Une version plus récente est installée" };
                case TextKey::hintInstalledSame:   return { "Repair the installation, or remove it from this computer.",
                                                            "Napraw instalację albo usuń ją z tego komputera.",
                                                            "Réparez l’installation ou supprimez-la de cet ordinateur." };
                case TextKey::hintInstalledOlder:  return { "Update it to the version this installer holds, or remove it.",
                                                            "Zaktualizuj ją do wersji z tego instalatora albo usuń.",
                                                            "Mettez-la à jour avec la version de cet installeur, ou supprimez-la." };
                case TextKey::hintInstalledNewer:  return { "This installer holds an older version. Cancel keeps yours.",
                                                            "Ten instalator zawiera starszą wersję. Anuluj zachowa Twoją.",
                                                            "Cet installeur contient une version plus ancienne. Annuler conserve la vôtre." };
                // The installed version goes into {text} and the installer's own into {version},
                // as in the choices further down. Keeping them apart lets one set of values fill
                // the details and the choices on the same page without mixing the two up.
                case TextKey::detailInstalledVersion: return { "Installed version: {text}", "Zainstalowana wersja: {text}", "Version installée : {text}" };
                case TextKey::detailPayloadVersion: return { "Version in this installer: {version}", "Wersja w tym instalatorze: {version}", "Version fournie par cet installeur : {version}" };
                case TextKey::detailLocation:      return { "Installed in: {path}", "Miejsce instalacji: {path}", "Installé dans : {path}" };
                // A value for another text rather than a text of its own, hence the small letter
                // and no full stop: "Installed version: unknown". The Polish and French words are
                // feminine to agree with "wersja" and "version", so they would not fit after a
                // noun of another gender.
                case TextKey::versionUnknown:      return { "unknown", "nieznana", "inconnue" };
                case TextKey::choiceRepair:        return { "Repair: install version {version} again", "Napraw: zainstaluj wersję {version} ponownie", "Réparer : réinstaller la version {version}" };
                case TextKey::choiceUpdate:        return { "Update from {text} to {version}", "Zaktualizuj z {text} do {version}", "Mettre à jour de {text} vers {version}" };
                case TextKey::choiceDowngrade:     return { "Replace {text} with the older {version}", "Zastąp wersję {text} starszą wersją {version}", "Remplacer {text} par la version plus ancienne {version}" };
                case TextKey::choiceRemove:        return { "Remove SOLAR CANYON from this computer", "Usuń SOLAR CANYON z tego komputera", "Supprimer SOLAR CANYON de cet ordinateur" };
                case TextKey::titleConfirmRemoval: return { "Remove SOLAR CANYON", "Usuń SOLAR CANYON", "Supprimer SOLAR CANYON" };
                case TextKey::hintConfirmRemoval:  return { "Close your DAW. SOLAR CANYON will be removed; your own files stay.",
                                                            "Zamknij DAW. Wtyczka SOLAR CANYON zostanie usunięta; Twoje własne pliki pozostaną.",
                                                            "Fermez votre DAW. SOLAR CANYON sera supprimé ; vos propres fichiers restent." };
                case TextKey::listRemoved:         return { "These will be removed:", "Zostaną usunięte:", "Seront supprimés :" };
                // In this list {path} has to be the folder that holds the item, not the item
                // itself: the sentences say "in {path}", and the Polish says outright "z folderu",
                // from the folder. With the plug-in's own path the line would claim that it lies
                // inside itself.
                case TextKey::itemVst3:            return { "The VST3 plug-in, in {path}", "Wtyczka VST3, z folderu {path}", "Le plug-in VST3, dans {path}" };
                case TextKey::itemAudioUnit:       return { "The Audio Unit, in {path}", "Wtyczka Audio Unit, z folderu {path}", "Le plug-in Audio Unit, dans {path}" };
                case TextKey::itemInstructions:    return { "The instructions, in {path}", "Instrukcje, z folderu {path}", "Les instructions, dans {path}" };
                case TextKey::itemNotices:         return { "The third-party notices, in {path}", "Informacje o licencjach zewnętrznych, z folderu {path}",
                                                            "Les mentions relatives aux tiers, dans {path}" };
                // A heading that ends in a colon and makes sense only with at least one entry
                // below it. When there is nothing to list, listKeptNone takes its place as a full
                // sentence, so that the page says the search found nothing instead of ending at an
                // empty list.
                case TextKey::listKept:            return { "These stay, as they are your own files:", "Pozostaną, bo to Twoje własne pliki:",
                                                            "Seront conservés, car ce sont vos propres fichiers :" };
                case TextKey::listKeptNone:        return { "No files of your own were found beside them.", "Nie znaleziono obok nich Twoich własnych plików.", "Aucun fichier personnel n’a été trouvé à côté d’eux." };
                case TextKey::buttonRemove:        return { "Remove", "Usuń", "Supprimer" };
                case TextKey::titleRemoving:       return { "Removing SOLAR CANYON", "Usuwanie SOLAR CANYON", "Suppression de SOLAR CANYON" };
                case TextKey::statusRemoving:      return { "Removing the plug-in and its documents…", "Usuwanie wtyczki i jej dokumentów…", "Suppression du plug-in et de ses documents…" };
                case TextKey::titleRemoveDone:     return { "SOLAR CANYON was removed", "Wtyczka SOLAR CANYON została usunięta", "SOLAR CANYON a été supprimé" };
                case TextKey::messageRemoveDone:   return { "The plug-in and its documents were removed. Rescan the plug-ins in your DAW.",
                                                            "Usunięto wtyczkę i jej dokumenty. Przeskanuj wtyczki w DAW.",
                                                            "Le plug-in et ses documents ont été supprimés. Relancez l’analyse des plug-ins dans votre DAW." };
                case TextKey::keptAfterRemoval:    return { "Your own files stay where they were:", "Twoje własne pliki pozostały na miejscu:",
                                                            "Vos propres fichiers sont restés en place :" };
                // A removal has three outcomes with separate titles: done, done in part, and not
                // completed. This middle one exists because a plug-in that is partly deleted is
                // neither removed nor still usable, and the user has to learn that something is
                // left over.
                case TextKey::titleRemovedInPart:  return { "SOLAR CANYON was removed in part", "Wtyczka SOLAR CANYON została usunięta częściowo",
                                                            "SOLAR CANYON a été supprimé en partie" };
                // Refers to "what is named below", so the remaining place has to follow it on the
                // page; reasonRemovedInPart is the text that names such a folder. Shown alone,
                // this message would tell the user that something stayed without saying what.
                case TextKey::messageRemovedInPart: return { "All but what is named below was removed. Rescan the plug-ins in your DAW.",
                                                            "Usunięto wszystko poza tym, co wskazano poniżej. Przeskanuj wtyczki w DAW.",
                                                            "Tout a été supprimé, sauf ce qui est indiqué ci-dessous. Relancez l’analyse des plug-ins dans votre DAW." };
                case TextKey::titleRemoveNotCompleted: return { "Removal was not completed", "Usuwanie nie zostało zakończone", "Suppression non terminée" };
                // States that the plug-in is installed as it was, so it fits only a removal that
                // deleted nothing or put back what it had taken. For a removal that left a part
                // behind, the in-part texts are the ones that stay true.
                case TextKey::messageRemoveNotConfirmed: return { "Nothing was removed: SOLAR CANYON is installed as it was.",
                                                            "Niczego nie usunięto: wtyczka SOLAR CANYON jest zainstalowana tak jak wcześniej.",
                                                            "Rien n’a été supprimé : SOLAR CANYON reste installé tel qu’il était." };
                // Switches such as /ACCEPTLICENSE are quoted the same way in the three languages,
                // because the user has to type them exactly as shown. They must not be translated
                // or put in small letters, and a switch that is renamed has to be changed in each
                // version of each text that quotes it.
                case TextKey::reasonNotAccepted:
                    return { "The licence agreement was not accepted, so nothing was installed. To accept it without the window, add /ACCEPTLICENSE, written in capitals.",
                             "Umowa licencyjna nie została zaakceptowana, więc niczego nie zainstalowano. Aby zaakceptować ją bez okna, dodaj /ACCEPTLICENSE, pisane wielkimi literami.",
                             "Le contrat de licence n’a pas été accepté : rien n’a été installé. Pour l’accepter sans fenêtre, ajoutez /ACCEPTLICENSE, écrit en majuscules." };
                case TextKey::reasonNotConfirmed:
                    return { "Nothing was removed: /UNINSTALL removes SOLAR CANYON only together with /S.",
                             "Niczego nie usunięto: /UNINSTALL usuwa SOLAR CANYON tylko razem z /S.",
                             "Rien n’a été supprimé : /UNINSTALL ne supprime SOLAR CANYON qu’avec /S." };
                // {text} is the argument as the user gave it, set between plain double quotes so
                // that its start and end can be seen even when it holds spaces. The backslashes
                // only escape those quotes in the source; they are not shown.
                case TextKey::reasonSwitchNotUnderstood:
                    return { "The command line holds \"{text}\", which this mode does not understand, so nothing was done. Switches are written in capitals, such as /VST3DIR= and /LOG=.",
                             "Wiersz poleceń zawiera \"{text}\", czego ten tryb nie rozumie, więc niczego nie zrobiono. Przełączniki pisze się wielkimi literami, na przykład /VST3DIR= i /LOG=.",
                             "La ligne de commande contient \"{text}\", que ce mode ne comprend pas : rien n’a été fait. Les options s’écrivent en majuscules, comme /VST3DIR= et /LOG=." };
                // The sample path keeps its ~ inside quotes, where a shell does not expand it, so
                // the program receives the ~ as typed. That agrees with reasonFolderTextRefused,
                // which names ~ beside / as an allowed beginning; dropping one of the two forms
                // would mean changing both texts.
                case TextKey::reasonNoVst3Folder:
                    return { "No VST3 folder was given. Nothing was changed. Name one with /VST3DIR=, for example /VST3DIR=\"~/Library/Audio/Plug-Ins/VST3\".",
                             "Nie podano folderu VST3. Niczego nie zmieniono. Wskaż go przełącznikiem /VST3DIR=, na przykład /VST3DIR=\"~/Library/Audio/Plug-Ins/VST3\".",
                             "Aucun dossier VST3 n’a été indiqué. Rien n’a été modifié. Indiquez-en un avec /VST3DIR=, par exemple /VST3DIR=\"~/Library/Audio/Plug-Ins/VST3\"." };
                case TextKey::reasonFolderTextRefused:
                    return { "The folder \"{text}\" cannot be used. Nothing was changed. Give a full path that begins with / or ~, without quotes or control characters inside it.",
                             "Nie można użyć folderu \"{text}\". Niczego nie zmieniono. Podaj pełną ścieżkę zaczynającą się od / lub ~, bez cudzysłowów i znaków sterujących w środku.",
                             "Le dossier \"{text}\" ne peut pas être utilisé. Rien n’a été modifié. Indiquez un chemin complet qui commence par / ou ~, sans guillemets ni caractères de contrôle." };
                // <folder> in angle brackets is meant for the reader to replace and is to be shown
                // as it stands, unlike the names in braces, which the program fills in. The
                // command itself is the same in the three languages so that it can be copied from
                // any of them.
                case TextKey::reasonNoDisplay:
                    return { "There is no display to open the installer's window on. To install without one, run: installer /S /ACCEPTLICENSE /VST3DIR=\"<folder>\"",
                             "Nie ma ekranu, na którym można otworzyć okno instalatora. Aby zainstalować bez niego, uruchom: installer /S /ACCEPTLICENSE /VST3DIR=\"<folder>\"",
                             "Aucun écran ne permet d’ouvrir la fenêtre de l’installeur. Pour installer sans elle, lancez : installer /S /ACCEPTLICENSE /VST3DIR=\"<folder>\"" };
                case TextKey::reasonFileUnreadable:
                    return { "{path} cannot be read. Nothing was changed. Check the drive and the file's permissions, then try again.",
                             "Nie można odczytać pliku {path}. Niczego nie zmieniono. Sprawdź dysk i uprawnienia pliku, a następnie spróbuj ponownie.",
                             "Le fichier {path} ne peut pas être lu. Rien n’a été modifié. Vérifiez le disque et les autorisations du fichier, puis réessayez." };
                // The French names {needed} before {path}, while the English and Polish begin with
                // {path}, so the values have to be matched by name and not by position. The
                // sentence adds no unit, so each size must bring its own, as byteSizeText writes
                // it. With the need rounded up and the free space rounded down, 31 400 000 and 31
                // 300 000 bytes read "32 MB" and "31 MB" in English; both rounded down, they would
                // look equal.
                case TextKey::reasonNotEnoughSpace:
                    return { "The disk holding {path} needs {needed} and has {free} free. Nothing was changed. Free up some space, then try again.",
                             "Na dysku z folderem {path} potrzeba {needed}, a wolne jest tylko {free}. Niczego nie zmieniono. Zwolnij trochę miejsca i spróbuj ponownie.",
                             "Il faut {needed} sur le disque qui contient {path}, alors qu’il ne reste que {free} de libre. Rien n’a été modifié. Libérez de la place, puis réessayez." };
                case TextKey::reasonFolderNotWritable:
                    return { "The installer cannot write to {path}. Nothing was changed. Choose a folder you can write to, or check its permissions.",
                             "Instalator nie może zapisywać w folderze {path}. Niczego nie zmieniono. Wybierz folder, w którym masz prawo zapisu, albo sprawdź uprawnienia.",
                             "L’installeur ne peut pas écrire dans {path}. Rien n’a été modifié. Choisissez un dossier où vous pouvez écrire, ou vérifiez ses autorisations." };
                // Here the path exists but is of the wrong kind, so creating the folder or
                // changing permissions would not help. The advice is therefore to move or rename
                // the file, which also leaves its content with the user.
                case TextKey::reasonNotAFolder:
                    return { "{path} is a file, but a folder must be there. Nothing was changed. Move or rename the file, then try again.",
                             "W miejscu {path} jest plik, a powinien być folder. Niczego nie zmieniono. Przenieś ten plik lub zmień jego nazwę i spróbuj ponownie.",
                             "Un fichier occupe l’emplacement {path}, où il faut un dossier. Rien n’a été modifié. Déplacez-le ou renommez-le, puis réessayez." };
                case TextKey::reasonDriveMissing:
                    return { "{path} leads to a drive that is not connected. Nothing was changed. Connect the drive or choose another folder, then try again.",
                             "Ścieżka {path} prowadzi na dysk, który nie jest podłączony. Niczego nie zmieniono. Podłącz dysk albo wybierz inny folder i spróbuj ponownie.",
                             "Le chemin {path} mène à un disque qui n’est pas connecté. Rien n’a été modifié. Branchez le disque ou choisissez un autre dossier, puis réessayez." };
                // A link whose target is gone looks missing to a check that follows links, yet its
                // name is taken, so a folder cannot be created there. A plain "not found" would
                // puzzle a user who can see the item; this text says that the target is what is
                // missing.
                case TextKey::reasonLinkLeadsNowhere:
                    return { "{path} is a link to a folder that is not there. Nothing was changed. Create the folder it leads to, or choose another folder, then try again.",
                             "{path} to dowiązanie do folderu, którego nie ma. Niczego nie zmieniono. Utwórz folder, do którego prowadzi, albo wybierz inny folder i spróbuj ponownie.",
                             "{path} est un lien vers un dossier qui n’existe pas. Rien n’a été modifié. Créez le dossier vers lequel il mène, ou choisissez un autre dossier, puis réessayez." };
                case TextKey::reasonDriveFailed:
                    return { "The drive holding {path} reports errors or stopped answering. Nothing was changed. Check the drive and its connection, then try again.",
                             "Dysk z folderem {path} zgłasza błędy albo przestał odpowiadać. Niczego nie zmieniono. Sprawdź dysk i jego połączenie, a następnie spróbuj ponownie.",
                             "Le disque qui contient {path} signale des erreurs ou ne répond plus. Rien n’a été modifié. Vérifiez le disque et sa connexion, puis réessayez." };
                // A file system can run out of room for file entries while it still has free
                // bytes, and the system reports both cases as a lack of space. This text therefore
                // gives no sizes: with reasonNotEnoughSpace the user might read that more is free
                // than needed. Deleting files helps here even when they are small.
                case TextKey::reasonNoRoomForFiles:
                    return { "The disk holding {path} has no room for more files, though it has bytes free. Nothing was changed. Delete files you no longer need on it, then try again.",
                             "Na dysku z folderem {path} nie ma miejsca na kolejne pliki, choć są na nim wolne bajty. Niczego nie zmieniono. Usuń z niego niepotrzebne pliki i spróbuj ponownie.",
                             "Le disque qui contient {path} n’a plus de place pour de nouveaux fichiers, bien qu’il lui reste des octets libres. Rien n’a été modifié. Supprimez-y des fichiers inutiles, puis réessayez." };
                // Unlike the reasons around it, this one does not say whether something was
                // changed. Where that matters to the user, noteNothingChanged holds the sentence
                // that can be set beside it.
                case TextKey::reasonAnotherInstallationRunning:
                    return { "Another installation is running. Wait until it ends, then try again.",
                             "Trwa już inna instalacja. Poczekaj, aż się zakończy, i spróbuj ponownie.",
                             "Une autre installation est en cours. Attendez qu’elle se termine, puis réessayez." };
                // Root can write into another user's home, but what it creates there belongs to
                // root, and the user could then be unable to update or remove it. The advice is
                // thus the opposite of reasonNeedsAdministrator, where /ALLUSERS does call for
                // root; the two must not be exchanged.
                case TextKey::reasonNotYourHome:
                    return { "{path} belongs to another user. Nothing was changed. Run the installer as that user, not as root.",
                             "Folder {path} należy do innego użytkownika. Niczego nie zmieniono. Uruchom instalator jako ten użytkownik, a nie jako root.",
                             "{path} appartient à un autre utilisateur. Rien n’a été modifié. Lancez l’installeur en tant que cet utilisateur, et non en tant que root." };
                case TextKey::reasonInstallerDamaged:
                    return { "The installer is damaged. Download it again.",
                             "Instalator jest uszkodzony. Pobierz go ponownie.",
                             "L’installeur est endommagé. Téléchargez-le à nouveau." };
                // Says that everything was put back, so it is true only after the rollback has
                // succeeded. Where something stayed behind, reasonPreviousVersionKeptAside or
                // reasonNewVersionLeftInPlace describes the state instead.
                case TextKey::reasonInterrupted:
                    return { "The installation was interrupted, and everything was put back as it was. Run the installer again.",
                             "Instalację przerwano i wszystko przywrócono do poprzedniego stanu. Uruchom instalator ponownie.",
                             "L’installation a été interrompue et tout a été remis en l’état. Relancez l’installeur." };
                // A check has nothing to roll back, so this says that nothing was changed rather
                // than that things were put back. It also asks for the check to be run again, not
                // the installation.
                case TextKey::reasonCheckInterrupted:
                    return { "The check was interrupted before it ended. Nothing was changed. Run it again.",
                             "Sprawdzanie przerwano przed jego zakończeniem. Niczego nie zmieniono. Uruchom je ponownie.",
                             "La vérification a été interrompue avant sa fin. Rien n’a été modifié. Relancez-la." };
                // {path} is the place of the kept copy, not the folder where the plug-in normally
                // lies; the Polish says "jako {path}", as {path}, so it takes the full name of the
                // copy. The second sentence relies on the next run finding that copy, so the user
                // is not asked to move it by hand.
                case TextKey::reasonPreviousVersionKeptAside:
                    return { "The previous version is kept at {path}. Running the installer again puts it back.",
                             "Poprzednią wersję zachowano jako {path}. Ponowne uruchomienie instalatora przywróci ją na miejsce.",
                             "La version précédente est conservée sous {path}. Relancer l’installeur la remettra en place." };
                // The reverse of the text above: here the new version is what could not be taken
                // away, and {path} is where it still lies. The user may find a plug-in there that
                // looks installed, which is why the text says plainly that the installation
                // failed.
                case TextKey::reasonNewVersionLeftInPlace:
                    return { "The installation failed, and the new version could not be taken out of {path} again. Running the installer again puts the previous state back.",
                             "Instalacja nie powiodła się, a nowej wersji nie udało się ponownie usunąć z {path}. Ponowne uruchomienie instalatora przywróci poprzedni stan.",
                             "L’installation a échoué, et la nouvelle version n’a pas pu être retirée de {path}. Relancer l’installeur rétablira l’état précédent." };
                // {version} stands twice in each language, once in the comparison and once in the
                // advice, so a fill that replaces only the first match would leave a name in
                // braces on the screen. {text} is the installed version: with 1.4.0 installed and
                // 1.3.0 in the installer, the English ends in "To install 1.3.0 anyway, add
                // /ALLOWDOWNGRADE."
                case TextKey::reasonNewerVersionInstalled:
                    return { "SOLAR CANYON {text} is installed at {path}, newer than the {version} this installer holds. Nothing was changed. To install {version} anyway, add /ALLOWDOWNGRADE.",
                             "W {path} jest zainstalowana wtyczka SOLAR CANYON {text}, nowsza niż wersja {version} w tym instalatorze. Niczego nie zmieniono. Aby mimo to zainstalować {version}, dodaj /ALLOWDOWNGRADE.",
                             "SOLAR CANYON {text} est installé dans {path}, plus récent que la version {version} de cet installeur. Rien n’a été modifié. Pour installer {version} malgré tout, ajoutez /ALLOWDOWNGRADE." };
                case TextKey::reasonNothingInstalled:
                    return { "SOLAR CANYON is not installed in {path}, so nothing was removed.",
                             "Wtyczka SOLAR CANYON nie jest zainstalowana w {path}, więc niczego nie usunięto.",
                             "SOLAR CANYON n’est pas installé dans {path} : rien n’a été supprimé." };
                case TextKey::reasonNeedsAdministrator:
                    return { "Nothing was changed: /ALLUSERS installs for every user of this computer and needs an administrator. Run it as root, with sudo.",
                             "Niczego nie zmieniono: /ALLUSERS instaluje dla wszystkich użytkowników tego komputera i wymaga administratora. Uruchom go jako root, przez sudo.",
                             "Rien n’a été modifié : /ALLUSERS installe pour tous les utilisateurs de cet ordinateur et demande un administrateur. Lancez-le en tant que root, avec sudo." };
                case TextKey::reasonPathTooLong:
                    return { "The path {path} is longer than the system allows. Nothing was changed. Choose a folder with a shorter path.",
                             "Ścieżka {path} jest dłuższa, niż pozwala system. Niczego nie zmieniono. Wybierz folder o krótszej ścieżce.",
                             "Le chemin {path} est plus long que ce que le système permet. Rien n’a été modifié. Choisissez un dossier au chemin plus court." };
                case TextKey::reasonUnexpected:
                    return { "Something unexpected went wrong, and everything was put back as it was. Run the installer again; if it fails again, contact KORVEL support.",
                             "Wystąpił nieoczekiwany błąd, ale wszystko przywrócono do poprzedniego stanu. Uruchom instalator ponownie, a jeśli błąd się powtórzy, skontaktuj się z pomocą techniczną KORVEL.",
                             "Une erreur inattendue s’est produite et tout a été remis en l’état. Relancez l’installeur et, si l’erreur persiste, contactez l’assistance KORVEL." };
                // Separate from reasonFolderNotWritable because its advice to choose another
                // folder makes no sense for a removal: the plug-in has to be deleted where it
                // lies. Only the permissions of that folder can be changed, and the text asks for
                // just that.
                case TextKey::reasonRemovalNotWritable:
                    return { "The installer cannot change {path}. Nothing was changed. Check that folder's permissions, then run the removal again.",
                             "Instalator nie może wprowadzać zmian w folderze {path}. Niczego nie zmieniono. Sprawdź uprawnienia tego folderu i uruchom usuwanie ponownie.",
                             "L’installeur ne peut pas modifier {path}. Rien n’a été modifié. Vérifiez les autorisations de ce dossier, puis relancez la suppression." };
                case TextKey::reasonRemovalInterrupted:
                    return { "The removal was interrupted, and everything was put back as it was. Run the removal again.",
                             "Usuwanie przerwano i wszystko przywrócono do poprzedniego stanu. Uruchom usuwanie ponownie.",
                             "La suppression a été interrompue et tout a été remis en l’état. Relancez la suppression." };
                // Gives the folder that messageRemovedInPart leaves unnamed. It speaks of deleting
                // the rest and not of putting anything back, because a removal that got this far
                // is completed by the next run rather than undone.
                case TextKey::reasonRemovedInPart:
                    return { "What is left is in {path}. Run the removal again once that folder can be changed: it deletes the rest.",
                             "Pozostałości znajdują się w {path}. Uruchom usuwanie ponownie, gdy będzie można zmienić ten folder: usunie resztę.",
                             "Ce qui reste se trouve dans {path}. Relancez la suppression quand ce dossier pourra être modifié : elle supprimera le reste." };
                // xvfb-run starts a virtual X display for the command after it, and -a lets it
                // look for a free display number, so the command does not fail because another
                // display already has that number. As in the other command, <folder> is for the
                // reader to replace.
                case TextKey::reasonNoDisplayForPreviews:
                    return { "There is no display to render the previews on. Run it on a virtual one: xvfb-run -a installer --snapshots=<folder>",
                             "Nie ma ekranu, na którym można wyrenderować podglądy. Uruchom go na wirtualnym: xvfb-run -a installer --snapshots=<folder>",
                             "Aucun écran ne permet de rendre les aperçus. Lancez-le sur un écran virtuel : xvfb-run -a installer --snapshots=<folder>" };
                // Many of the reasons above already end with this sentence or hold it in the
                // middle. The note is for those that do not; set beside one of the others it would
                // tell the user the same thing twice.
                case TextKey::noteNothingChanged:  return { "Nothing was changed.", "Niczego nie zmieniono.", "Rien n’a été modifié." };
                // Says "that folder" without naming one, so a path has to come before it in what
                // the user reads. The name of the plug-in, on the other hand, is given, so the
                // note needs no other text to say what was removed.
                case TextKey::noteRemovedInPart:
                    return { "SOLAR CANYON was removed except what is in that folder; run the removal again once it can be changed.",
                             "SOLAR CANYON usunięto poza zawartością tego folderu; uruchom usuwanie ponownie, gdy będzie można go zmienić.",
                             "SOLAR CANYON a été supprimé, sauf ce que contient ce dossier ; relancez la suppression quand il pourra être modifié." };
                case TextKey::noteNothingRemoved:  return { "Nothing was removed.", "Niczego nie usunięto.", "Rien n’a été supprimé." };
                // {kept} stands for what was found but not made by this run, and the sentence goes
                // on after it, so the inserted list must not end in a full stop of its own. With
                // nothing to list, noteNothingChanged is the text that fits.
                case TextKey::noteKeptOthers:
                    return { "What this run did not make was left where it is: {kept}. Nothing else was changed.",
                             "To, czego to uruchomienie nie utworzyło, pozostawiono tam, gdzie jest: {kept}. Poza tym niczego nie zmieniono.",
                             "Ce que cette exécution n’a pas créé a été laissé où il se trouve : {kept}. Rien d’autre n’a été modifié." };
                // This note and the next are parts of a sentence: they begin with a small letter
                // and have no full stop, so that they can follow other words, for instance after a
                // comma. Giving them a capital or a full stop would break the sentence they are
                // set into.
                case TextKey::notePutBack:
                    return { "everything was put back as it was", "wszystko przywrócono do poprzedniego stanu", "tout a été remis en l’état" };
                // Says "everything else", since a rollback that leaves foreign items alone has not
                // restored the whole earlier state. Used with an empty {kept} it would end in a
                // bare colon; notePutBack is the form for that case.
                case TextKey::notePutBackKeptOthers:
                    return { "everything else was put back as it was, but what this run did not make was left where it is: {kept}",
                             "wszystko inne przywrócono do poprzedniego stanu, jednak to, czego to uruchomienie nie utworzyło, pozostawiono tam, gdzie jest: {kept}",
                             "tout le reste a été remis en l’état, mais ce que cette exécution n’a pas créé a été laissé où il se trouve : {kept}" };
                // This note and the next tell of two different ends to the leftovers of an earlier
                // run: here they could not be dealt with and wait for another try, below they were
                // completed before this run stopped. Both concern the earlier run, so neither
                // explains why the present one failed.
                case TextKey::noteEarlierRunNotCompleted:
                    return { "What an interrupted earlier run left could not be put right yet; running the installer again does it once the cause is fixed.",
                             "Nie udało się jeszcze uporządkować tego, co zostawiło przerwane wcześniejsze uruchomienie; zrobi to ponowne uruchomienie instalatora po usunięciu przyczyny.",
                             "Ce qu’a laissé une exécution antérieure interrompue n’a pas encore pu être remis en ordre ; relancer l’installeur le fera une fois la cause corrigée." };
                case TextKey::noteEarlierRunCompleted:
                    return { "An interrupted earlier run was completed first; nothing else was changed.",
                             "Najpierw dokończono przerwane wcześniejsze uruchomienie; poza tym niczego nie zmieniono.",
                             "Une exécution antérieure interrompue a d’abord été menée à terme ; rien d’autre n’a été modifié." };
                // Units are texts because the languages differ: French counts in octets, so kB,
                // MB, GB and TB become ko, Mo, Go and To. byteSizeText puts the number and a
                // no-break space in front, so none of these may begin with a space. 1 500 000
                // bytes read "1.5 MB" in English, "1,5 MB" in Polish and "1,5 Mo" in French.
                case TextKey::sizeBytes:           return { "bytes", "B", "octets" };
                case TextKey::sizeKilobytes:       return { "kB", "kB", "ko" };
                case TextKey::sizeMegabytes:       return { "MB", "MB", "Mo" };
                case TextKey::sizeGigabytes:       return { "GB", "GB", "Go" };
                case TextKey::sizeTerabytes:       return { "TB", "TB", "To" };
                // Kept in the table so that a size follows the language of the interface and not
                // the regional settings of the system. A Polish sentence then has a comma even on
                // a computer set to English.
                case TextKey::decimalSeparator:    return { ".", ",", "," };
            }

            // Reached only when the key matches no case, such as a number cast to TextKey or a key
            // added without its texts. A debug build stops at the assertion; a release build goes
            // on and returns three null pointers, which text() turns into an empty string, so the
            // gap shows as missing wording and not as a crash.
            jassertfalse;
            return {};
        }
    }

    // Returns the text with its names in braces still in place, since it takes no values to fill
    // them with. An unknown language gives the English version through choose(), so a wrong
    // language value never leaves the user without wording.
    juce::String text (TextKey key, Language language)
    {
        const auto translations = translationsOf (key);
        // The literals end in a zero byte, so no length is passed and decoding runs up to that
        // byte. fromUTF8 is needed instead of the plain String constructor, which in JUCE is meant
        // for ASCII and would not read the Polish and French letters, or the dashes and ellipses,
        // correctly.
        return juce::String::fromUTF8 (choose (language, translations.english, translations.polish, translations.french));
    }

    // The licence is embedded as a file for each language rather than as a key in the table, so it
    // can be replaced without touching the code. An unknown language gets the English licence,
    // just as text() gives English wording, so the page and the terms on it stay in one language.
    juce::String licenseText (Language language)
    {
        // Decoded over the byte count: the zero byte after each resource is not part of the text.
        int size = 0;
        // The type is named because these literals would otherwise deduce to arrays, which
        // choose() cannot return. The names are looked up at run time, so a misspelled one still
        // compiles; they follow the JUCE way of turning the dot of a file name into an underscore,
        // as in LICENSE_EN.txt and LICENSE_EN_txt.
        const auto* name = choose<const char*> (language, "LICENSE_EN_txt", "LICENSE_PL_txt", "LICENSE_FR_txt");
        // The call also writes the length of the resource into size, so it has to come before the
        // decoding. If the order were lost and size stayed 0, the licence page would be empty.
        const auto* data = InstallerData::getNamedResource (name, size);
        return juce::String::fromUTF8 (data, size);
    }
}
