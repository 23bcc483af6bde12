#include "ui/ReasonLine.h"

#include "texts/Texts.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    using nativeInstaller::Outcome;
    using nativeInstaller::Reason;

    Outcome failure (Reason reason, const char* path = "", juce::int64 needed = 0, juce::int64 free = 0)
    {
        Outcome outcome;
        outcome.resultCode = 3;
        outcome.reason = reason;
        outcome.path = juce::String (path).isEmpty() ? juce::File() : juce::File (path);
        outcome.bytesNeeded = needed;
        outcome.bytesFree = free;
        return outcome;
    }

    // A rollback that left the previous items aside at these paths, and new ones in place at those.
    Outcome notUndone (juce::Array<juce::File> keptAside, juce::Array<juce::File> leftInPlace)
    {
        auto outcome = failure (keptAside.isEmpty() ? Reason::newVersionLeftInPlace : Reason::previousVersionKeptAside);
        outcome.keptAside = keptAside;
        outcome.leftInPlace = leftInPlace;
        return outcome;
    }

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

TEST (ReasonLine, saysWhyAndWhatToDoInEachLanguage)
{
    struct Case { Outcome outcome; const char* english; const char* polish; const char* french; };

    const Case cases[] {
        { failure (Reason::notEnoughSpace, "/Volumes/USB/VST3", 30400000, 12900000),
          "The disk holding /Volumes/USB/VST3 needs 31\u00a0MB and has 12\u00a0MB free. Nothing was changed. Free up some space, then try again.",
          "Na dysku z folderem /Volumes/USB/VST3 potrzeba 31\u00a0MB, a wolne jest tylko 12\u00a0MB. Niczego nie zmieniono. Zwolnij trochę miejsca i spróbuj ponownie.",
          "Il faut 31\u00a0Mo sur le disque qui contient /Volumes/USB/VST3, alors qu’il ne reste que 12\u00a0Mo de libre. Rien n’a été modifié. Libérez de la place, puis réessayez." },
        { failure (Reason::folderNotWritable, "/Volumes/Shared/VST3"),
          "The installer cannot write to /Volumes/Shared/VST3. Nothing was changed. Choose a folder you can write to, or check its permissions.",
          "Instalator nie może zapisywać w folderze /Volumes/Shared/VST3. Niczego nie zmieniono. Wybierz folder, w którym masz prawo zapisu, albo sprawdź uprawnienia.",
          "L’installeur ne peut pas écrire dans /Volumes/Shared/VST3. Rien n’a été modifié. Choisissez un dossier où vous pouvez écrire, ou vérifiez ses autorisations." },
        { failure (Reason::notAFolder, "/Users/me/Plug-Ins"),
          "/Users/me/Plug-Ins is a file, but a folder must be there. Nothing was changed. Move or rename the file, then try again.",
          "W miejscu /Users/me/Plug-Ins jest plik, a powinien być folder. Niczego nie zmieniono. Przenieś ten plik lub zmień jego nazwę i spróbuj ponownie.",
          "Un fichier occupe l’emplacement /Users/me/Plug-Ins, où il faut un dossier. Rien n’a été modifié. Déplacez-le ou renommez-le, puis réessayez." },
        { failure (Reason::driveMissing, "/Users/me/VST3"),
          "/Users/me/VST3 leads to a drive that is not connected. Nothing was changed. Connect the drive or choose another folder, then try again.",
          "Ścieżka /Users/me/VST3 prowadzi na dysk, który nie jest podłączony. Niczego nie zmieniono. Podłącz dysk albo wybierz inny folder i spróbuj ponownie.",
          "Le chemin /Users/me/VST3 mène à un disque qui n’est pas connecté. Rien n’a été modifié. Branchez le disque ou choisissez un autre dossier, puis réessayez." },
        { failure (Reason::linkLeadsNowhere, "/Users/me/VST3"),
          "/Users/me/VST3 is a link to a folder that is not there. Nothing was changed. Create the folder it leads to, or choose another folder, then try again.",
          "/Users/me/VST3 to dowiązanie do folderu, którego nie ma. Niczego nie zmieniono. Utwórz folder, do którego prowadzi, albo wybierz inny folder i spróbuj ponownie.",
          "/Users/me/VST3 est un lien vers un dossier qui n’existe pas. Rien n’a été modifié. Créez le dossier vers lequel il mène, ou choisissez un autre dossier, puis réessayez." },
        { failure (Reason::driveFailed, "/Volumes/USB/VST3"),
          "The drive holding /Volumes/USB/VST3 reports errors or stopped answering. Nothing was changed. Check the drive and its connection, then try again.",
          "Dysk z folderem /Volumes/USB/VST3 zgłasza błędy albo przestał odpowiadać. Niczego nie zmieniono. Sprawdź dysk i jego połączenie, a następnie spróbuj ponownie.",
          "Le disque qui contient /Volumes/USB/VST3 signale des erreurs ou ne répond plus. Rien n’a été modifié. Vérifiez le disque et sa connexion, puis réessayez." },
        { failure (Reason::noRoomForFiles, "/private/var/folders/tmp"),
          "The disk holding /private/var/folders/tmp has no room for more files, though it has bytes free. Nothing was changed. Delete files you no longer need on it, then try again.",
          "Na dysku z folderem /private/var/folders/tmp nie ma miejsca na kolejne pliki, choć są na nim wolne bajty. Niczego nie zmieniono. Usuń z niego niepotrzebne pliki i spróbuj ponownie.",
          "Le disque qui contient /private/var/folders/tmp n’a plus de place pour de nouveaux fichiers, bien qu’il lui reste des octets libres. Rien n’a été modifié. Supprimez-y des fichiers inutiles, puis réessayez." },
        { failure (Reason::anotherInstallationRunning),
          "Another installation is running. Wait until it ends, then try again.",
          "Trwa już inna instalacja. Poczekaj, aż się zakończy, i spróbuj ponownie.",
          "Une autre installation est en cours. Attendez qu’elle se termine, puis réessayez." },
        { failure (Reason::notYourHome, "/Users/me"),
          "/Users/me belongs to another user. Nothing was changed. Run the installer as that user, not as root.",
          "Folder /Users/me należy do innego użytkownika. Niczego nie zmieniono. Uruchom instalator jako ten użytkownik, a nie jako root.",
          "/Users/me appartient à un autre utilisateur. Rien n’a été modifié. Lancez l’installeur en tant que cet utilisateur, et non en tant que root." },
        { failure (Reason::installerDamaged),
          "The installer is damaged. Download it again.",
          "Instalator jest uszkodzony. Pobierz go ponownie.",
          "L’installeur est endommagé. Téléchargez-le à nouveau." },
        { failure (Reason::interrupted),
          "The installation was interrupted, and everything was put back as it was. Run the installer again.",
          "Instalację przerwano i wszystko przywrócono do poprzedniego stanu. Uruchom instalator ponownie.",
          "L’installation a été interrompue et tout a été remis en l’état. Relancez l’installeur." },
        { failure (Reason::checkInterrupted),
          "The check was interrupted before it ended. Nothing was changed. Run it again.",
          "Sprawdzanie przerwano przed jego zakończeniem. Niczego nie zmieniono. Uruchom je ponownie.",
          "La vérification a été interrompue avant sa fin. Rien n’a été modifié. Relancez-la." },
        { notUndone ({ juce::File ("/Users/me/VST3/.old-Solar Canyon.vst3") }, {}),
          "The previous version is kept at /Users/me/VST3/.old-Solar Canyon.vst3. Running the installer again puts it back.",
          "Poprzednią wersję zachowano jako /Users/me/VST3/.old-Solar Canyon.vst3. Ponowne uruchomienie instalatora przywróci ją na miejsce.",
          "La version précédente est conservée sous /Users/me/VST3/.old-Solar Canyon.vst3. Relancer l’installeur la remettra en place." },
        { notUndone ({ juce::File ("/a/X.old-1"), juce::File ("/b/Y.old-1") }, { juce::File ("/c/Z") }),
          "The previous version is kept at /a/X.old-1, /b/Y.old-1. Running the installer again puts it back. The installation failed, and the new version could not be taken out of /c/Z again. Running the installer again puts the previous state back.",
          "Poprzednią wersję zachowano jako /a/X.old-1, /b/Y.old-1. Ponowne uruchomienie instalatora przywróci ją na miejsce. Instalacja nie powiodła się, a nowej wersji nie udało się ponownie usunąć z /c/Z. Ponowne uruchomienie instalatora przywróci poprzedni stan.",
          "La version précédente est conservée sous /a/X.old-1, /b/Y.old-1. Relancer l’installeur la remettra en place. L’installation a échoué, et la nouvelle version n’a pas pu être retirée de /c/Z. Relancer l’installeur rétablira l’état précédent." },
        { notUndone ({}, { juce::File ("/c/Z") }),
          "The installation failed, and the new version could not be taken out of /c/Z again. Running the installer again puts the previous state back.",
          "Instalacja nie powiodła się, a nowej wersji nie udało się ponownie usunąć z /c/Z. Ponowne uruchomienie instalatora przywróci poprzedni stan.",
          "L’installation a échoué, et la nouvelle version n’a pas pu être retirée de /c/Z. Relancer l’installeur rétablira l’état précédent." },
        { failure (Reason::unexpected),
          "Something unexpected went wrong, and everything was put back as it was. Run the installer again; if it fails again, contact KORVEL support.",
          "Wystąpił nieoczekiwany błąd, ale wszystko przywrócono do poprzedniego stanu. Uruchom instalator ponownie, a jeśli błąd się powtórzy, skontaktuj się z pomocą techniczną KORVEL.",
          "Une erreur inattendue s’est produite et tout a été remis en l’état. Relancez l’installeur et, si l’erreur persiste, contactez l’assistance KORVEL." },
    };

    for (auto& c : cases)
    {
        const auto reason = (int) c.outcome.reason;
        EXPECT_EQ (reasonLine (c.outcome, Language::english), utf8 (c.english)) << reason;
        EXPECT_EQ (reasonLine (c.outcome, Language::polish), utf8 (c.polish)) << reason;
        EXPECT_EQ (reasonLine (c.outcome, Language::french), utf8 (c.french)) << reason;
        EXPECT_EQ (reasonLine (c.outcome, (Language) 4), utf8 (c.english)) << reason;
    }
}

// A removal's line says that nothing was removed, gives advice for a removal, and after a removal that
// committed, names the folder where what is left lies and says what to do with it.
TEST (ReasonLine, removalSaysWhatWasRemovedAndWhatToDo)
{
    auto partly = failure (Reason::folderNotWritable, "/Users/me/Library/Application Support/KORVEL/SOLAR CANYON");
    partly.removedInPart = true;

    struct Case { Outcome outcome; const char* english; const char* polish; const char* french; };

    const Case cases[] {
        { failure (Reason::folderNotWritable, "/Users/me/Library/Audio/Plug-Ins/Components"),
          "The installer cannot change /Users/me/Library/Audio/Plug-Ins/Components. Nothing was removed. Check that folder's permissions, then run the removal again.",
          "Instalator nie może wprowadzać zmian w folderze /Users/me/Library/Audio/Plug-Ins/Components. Niczego nie usunięto. Sprawdź uprawnienia tego folderu i uruchom usuwanie ponownie.",
          "L’installeur ne peut pas modifier /Users/me/Library/Audio/Plug-Ins/Components. Rien n’a été supprimé. Vérifiez les autorisations de ce dossier, puis relancez la suppression." },
        { partly,
          "What is left is in /Users/me/Library/Application Support/KORVEL/SOLAR CANYON. Run the removal again once that folder can be changed: it deletes the rest.",
          "Pozostałości znajdują się w /Users/me/Library/Application Support/KORVEL/SOLAR CANYON. Uruchom usuwanie ponownie, gdy będzie można zmienić ten folder: usunie resztę.",
          "Ce qui reste se trouve dans /Users/me/Library/Application Support/KORVEL/SOLAR CANYON. Relancez la suppression quand ce dossier pourra être modifié : elle supprimera le reste." },
        { failure (Reason::interrupted),
          "The removal was interrupted, and everything was put back as it was. Run the removal again.",
          "Usuwanie przerwano i wszystko przywrócono do poprzedniego stanu. Uruchom usuwanie ponownie.",
          "La suppression a été interrompue et tout a été remis en l’état. Relancez la suppression." },
        { failure (Reason::driveFailed, "/Volumes/USB/VST3"),
          "The drive holding /Volumes/USB/VST3 reports errors or stopped answering. Nothing was removed. Check the drive and its connection, then try again.",
          "Dysk z folderem /Volumes/USB/VST3 zgłasza błędy albo przestał odpowiadać. Niczego nie usunięto. Sprawdź dysk i jego połączenie, a następnie spróbuj ponownie.",
          "Le disque qui contient /Volumes/USB/VST3 signale des erreurs ou ne répond plus. Rien n’a été supprimé. Vérifiez le disque et sa connexion, puis réessayez." },
    };

    for (auto& c : cases)
    {
        const auto reason = (int) c.outcome.reason;
        EXPECT_EQ (removalReasonLine (c.outcome, Language::english), utf8 (c.english)) << reason;
        EXPECT_EQ (removalReasonLine (c.outcome, Language::polish), utf8 (c.polish)) << reason;
        EXPECT_EQ (removalReasonLine (c.outcome, Language::french), utf8 (c.french)) << reason;
    }

    EXPECT_EQ (removalReasonLine (Outcome {}, Language::english), "") << "a success has none";
}

TEST (ReasonLine, successHasNone)
{
    Outcome success;
    EXPECT_EQ (reasonLine (success, Language::english), "");
    EXPECT_EQ (reasonLine (success, Language::french, [] (const juce::String&) { return juce::String ("x"); }), "");
}

// The path goes through the given function, and only the path: a brace in it stays as it is.
TEST (ReasonLine, pathIsWrittenAsGiven)
{
    const auto outcome = failure (Reason::notEnoughSpace, "/Volumes/{free}/VST3", 2000, 1000);
    EXPECT_EQ (reasonLine (outcome, Language::english, [] (const juce::String& path) { return "<" + path + ">"; }),
               juce::String::fromUTF8 ("The disk holding </Volumes/{free}/VST3> needs 2\u00a0kB and has 1\u00a0kB free. Nothing was changed. "
               "Free up some space, then try again."));
}

// A run that first completed an interrupted earlier one, or tried to, may have changed something, so its
// line never says that nothing was changed; a line without that sentence stays as it is.
TEST (ReasonLine, earlierRunIsNotNothingChanged)
{
    auto full = failure (Reason::notEnoughSpace, "/Volumes/USB/VST3", 2000, 1000);
    full.earlierRun = Outcome::EarlierRun::completed;
    auto unexpected = failure (Reason::unexpected);
    unexpected.earlierRun = Outcome::EarlierRun::completed;
    auto driveFailed = failure (Reason::driveFailed, "/Volumes/USB/VST3");
    driveFailed.earlierRun = Outcome::EarlierRun::notCompleted;

    EXPECT_EQ (reasonLine (full, Language::english), utf8 ("The disk holding /Volumes/USB/VST3 needs 2\u00a0kB and has 1\u00a0kB free. "
                                                           "An interrupted earlier run was completed first; nothing else was changed. Free up some space, then try again."));
    EXPECT_EQ (reasonLine (full, Language::polish), utf8 ("Na dysku z folderem /Volumes/USB/VST3 potrzeba 2\u00a0kB, a wolne jest tylko 1\u00a0kB. "
                                                          "Najpierw dokończono przerwane wcześniejsze uruchomienie; poza tym niczego nie zmieniono. Zwolnij trochę miejsca i spróbuj ponownie."));
    EXPECT_EQ (reasonLine (full, Language::french).contains (utf8 ("rien d’autre n’a été modifié")), true);
    EXPECT_EQ (reasonLine (unexpected, Language::english), reasonLine (failure (Reason::unexpected), Language::english));

    EXPECT_EQ (reasonLine (driveFailed, Language::english), utf8 ("The drive holding /Volumes/USB/VST3 reports errors or stopped answering. "
                                                                  "What an interrupted earlier run left could not be put right yet; running the installer again does it once the cause is fixed. "
                                                                  "Check the drive and its connection, then try again."));

    auto removedInPart = failure (Reason::folderNotWritable, "/Users/ana/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents");
    removedInPart.removedInPart = true;
    EXPECT_EQ (reasonLine (removedInPart, Language::english), utf8 ("The installer cannot write to /Users/ana/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents. "
                                                                    "SOLAR CANYON was removed except what is in that folder; run the removal again once it can be changed. "
                                                                    "Choose a folder you can write to, or check its permissions."));

    for (auto language : { Language::english, Language::polish, Language::french })
        for (auto& outcome : { full, driveFailed, removedInPart })
            EXPECT_FALSE (reasonLine (outcome, language).contains (text (TextKey::noteNothingChanged, language)));
}

// A rollback that left entries it had not made where they are names them, never saying that nothing was
// changed or that everything was put back.
TEST (ReasonLine, keptEntriesAreNamedNotNothingChanged)
{
    const juce::Array<juce::File> kept { juce::File ("/Library/VST3/Solar Canyon.vst3"), juce::File ("/Library/VST3/Solar Canyon.vst3.old-1") };
    auto driveFailed = failure (Reason::driveFailed, "/Library/VST3");
    driveFailed.keptOthers = kept;
    auto interrupted = failure (Reason::interrupted);
    interrupted.keptOthers = kept;

    EXPECT_EQ (reasonLine (driveFailed, Language::english), utf8 ("The drive holding /Library/VST3 reports errors or stopped answering. "
                                                                  "What this run did not make was left where it is: /Library/VST3/Solar Canyon.vst3, "
                                                                  "/Library/VST3/Solar Canyon.vst3.old-1. Nothing else was changed. Check the drive and its connection, then try again."));
    EXPECT_EQ (reasonLine (interrupted, Language::english), utf8 ("The installation was interrupted, and everything else was put back as it was, but what this run did "
                                                                  "not make was left where it is: /Library/VST3/Solar Canyon.vst3, /Library/VST3/Solar Canyon.vst3.old-1. "
                                                                  "Run the installer again."));

    for (auto language : { Language::english, Language::polish, Language::french })
    {
        for (auto& outcome : { driveFailed, interrupted, failure (Reason::unexpected) })
        {
            auto named = outcome;
            named.keptOthers = kept;
            const auto line = reasonLine (named, language);
            EXPECT_FALSE (line.contains (text (TextKey::noteNothingChanged, language))) << line;
            EXPECT_FALSE (line.contains (text (TextKey::notePutBack, language))) << line;
            EXPECT_TRUE (line.contains ("/Library/VST3/Solar Canyon.vst3.old-1")) << line;
        }
    }
}
