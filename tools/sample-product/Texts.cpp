/*
 * Supplies the wording of the sample product: the changelog, the license documents and the title
 * pages of the PDF guides. License documents join a short localized heading to an embedded
 * agreement, and title pages are looked up in a table by guide and language, with English as the
 * fallback. The changelog and license texts are stored as they are returned and their byte counts
 * are checked by the caller, so an edit to either also means a new size there.
 */
#include "Texts.h"

#include "EmbeddedTexts.h"

namespace sampleProduct
{
std::string changelog()
{
    // The raw literal starts right after its opening parenthesis and ends after a line break, so
    // the text has no blank first line and does end with a newline. Sizes count bytes, not
    // characters: in UTF-8 a letter such as "ś" takes two and the dash in the heading three.
    return R"(SOLAR CANYON — historia zmian / changelog

1.0.15
PL: Pomiar głośności zgodny z EBU R 128 działa teraz również przy 192 kHz.
EN: The EBU R 128 loudness meter now also works at 192 kHz.
PL: Poprawiono odświeżanie wskaźników po zmianie rozmiaru okna.
EN: Fixed meter redrawing after the window is resized.
PL: Instalator umieszcza instrukcje w trzech językach.
EN: The installer places the instructions in three languages.

1.0.14
PL: Krótszy czas ładowania presetów użytkownika.
EN: User presets load faster.
PL: Naprawiono trzaski przy automatyzacji parametru Drive.
EN: Fixed clicks when the Drive parameter is automated.

1.0.12
PL: Nowy tryb liniowej fazy dla korektora.
EN: A new linear-phase mode for the equalizer.
PL: Obsługa procesorów Apple Silicon.
EN: Support for Apple silicon processors.

1.0.10
PL: Limiter wyjściowy z nadpróbkowaniem 4x.
EN: Output limiter with 4x oversampling.
PL: Porównanie A/B ustawień jednym kliknięciem.
EN: One-click A/B comparison of settings.

1.0.8
PL: Pierwsze wydanie publiczne.
EN: First public release.
)";
}

std::string licenseDocument (Language language)
{
    // The rule adds 38 bytes to each document: 36 dashes and two line breaks. Being a std::string,
    // it also makes the + expressions below work, since two plain literals cannot be added.
    const std::string rule = std::string (36, '-') + "\n\n";

    switch (language)
    {
        case Language::polish:
            return "SOLAR CANYON 1.0.15 firmy KORVEL\nUmowa licencyjna (po polsku)\n\n"
                   "To umowa zaakceptowana podczas instalacji SOLAR CANYON.\nZachowaj kopię w dokumentach.\n\n"
                   + rule + std::string (polishLicense());

        case Language::french:
            return "SOLAR CANYON 1.0.15 par KORVEL\nContrat de licence (version française)\n\n"
                   "Voici le contrat que vous avez accepté en installant SOLAR CANYON.\nConservez cette copie dans vos archives.\n\n"
                   + rule + std::string (frenchLicense());

        case Language::english:
        // Sharing this branch with default means that a value outside the listed languages still
        // returns a complete document, in English.
        default:
            return "SOLAR CANYON 1.0.15 by KORVEL\nLicense agreement (English)\n\n"
                   "This is the agreement that you accepted when installing SOLAR CANYON.\nKeep this copy in your records.\n\n"
                   + rule + std::string (englishLicense());
    }
}

namespace
{
    // The text members point to string literals, which live as long as the program, so rows own
    // nothing and need no cleanup.
    struct GuideText
    {
        Language language;
        Guide guide;
        const char* title;
        const char* subtitle;
        const char* firstLine;
        const char* secondLine;
    };

    // Nine rows pair three languages with three guides. The lookup compares both fields, so row
    // order does not matter unless a pair is repeated, in which case the first one wins.
    const GuideText guideTexts[]
    {
        { Language::english, Guide::installation, "SOLAR CANYON — Installation (EN)", "Installation guide",
          "This guide explains how to install SOLAR CANYON on macOS", "as a VST3 plug-in and as an Audio Unit component." },
        { Language::english, Guide::manual, "SOLAR CANYON — Manual (EN)", "User manual",
          "This manual describes every section of the mastering console:", "equalizer, compressor, saturation, limiter and loudness meter." },
        { Language::english, Guide::quickStart, "SOLAR CANYON — Quick Start (EN)", "Quick start guide",
          "Insert SOLAR CANYON on the master bus, choose a preset", "and set the output ceiling before you export." },
        { Language::polish, Guide::installation, "SOLAR CANYON — Instalacja (PL)", "Instrukcja instalacji",
          "Ta instrukcja opisuje instalację SOLAR CANYON w systemie macOS", "jako wtyczki VST3 i komponentu Audio Unit." },
        { Language::polish, Guide::manual, "SOLAR CANYON — Podręcznik (PL)", "Instrukcja obsługi",
          "Podręcznik opisuje każdą sekcję konsoli masteringowej:", "korektor, kompresor, saturację, limiter i miernik głośności." },
        { Language::polish, Guide::quickStart, "SOLAR CANYON — Szybki start (PL)", "Pierwsze kroki",
          "Wepnij SOLAR CANYON na szynę master, wybierz preset", "i ustaw pułap wyjściowy przed eksportem." },
        { Language::french, Guide::installation, "SOLAR CANYON — Installation (FR)", "Guide d’installation",
          "Ce guide explique comment installer SOLAR CANYON sur macOS,", "en tant que plug-in VST3 et composant Audio Unit." },
        { Language::french, Guide::manual, "SOLAR CANYON — Manuel (FR)", "Manuel d’utilisation",
          "Ce manuel décrit chaque section de la console de mastering :", "égaliseur, compresseur, saturation, limiteur et mesure de sonie." },
        { Language::french, Guide::quickStart, "SOLAR CANYON — Démarrage rapide (FR)", "Guide de démarrage rapide",
          "Insérez SOLAR CANYON sur le bus master, choisissez un preset", "et réglez le plafond de sortie avant l’export." }
    };
}

TitlePage guideTitlePage (Guide guide, Language language)
{
    const auto footer = language == Language::polish ? "KORVEL · Wersja 1.0.15" : "KORVEL · Version 1.0.15";
    // French has its own tag but shares the footer with English, because only the Polish wording
    // differs.
    const auto tag = language == Language::polish ? "pl-PL" : language == Language::french ? "fr-FR" : "en-US";

    // For Guide::manual in French, the scan stops at the row titled "SOLAR CANYON — Manuel (FR)"
    // and returns its two lines as the body, with the "Version" footer and the tag "fr-FR".
    for (const auto& text : guideTexts)
        if (text.guide == guide && text.language == language)
            return { text.title, text.subtitle, { text.firstLine, text.secondLine }, footer, tag };

    // Calling again, instead of just picking the English row, also recomputes footer and tag, so
    // the fallback page is English throughout. The recursion ends only because each guide in the
    // table has an English row; a new guide needs one as well.
    return guideTitlePage (guide, Language::english);
}
}
