/*
 * Walks the text catalogue key by key and holds its languages against one another, with
 * Language::english as the reference. The walk rests on everyKey(), which counts through the
 * numeric values of TextKey, so what these cases cover follows from the order of that enum. The
 * last case leaves the catalogue and compares licenseText() with the bytes embedded in
 * InstallerData. No case keeps state for another.
 */
#include "texts/Texts.h"

#include <InstallerData.h>

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    const Language languages[] { Language::english, Language::polish, Language::french };

    // Every key of the catalogue, from the first to the last.
    juce::Array<TextKey> everyKey()
    {
        juce::Array<TextKey> keys;

        // A key declared before windowTitle or after decimalSeparator would be skipped by each
        // case that uses this list, so these two must stay the ends of the enum, with no gap in
        // the values between them.
        for (auto key = (int) TextKey::windowTitle; key <= (int) TextKey::decimalSeparator; ++key)
            keys.add ((TextKey) key);

        return keys;
    }

    // The placeholders a text holds ("{path}", "{version}" ...), in order of their names.
    juce::StringArray placeholdersIn (const juce::String& text)
    {
        juce::StringArray found;

        for (auto start = text.indexOfChar ('{'); start >= 0; start = text.indexOfChar (start + 1, '{'))
        {
            const auto end = text.indexOfChar (start, '}');

            // An opening brace that is never closed gives an end of -1 and adds nothing. The end
            // of substring() is exclusive: in "to {path}" start is 3 and end is 8, and (3, 9)
            // gives "{path}".
            if (end > start)
                found.add (text.substring (start, end + 1));
        }

        // A translation may order its placeholders differently, so only the sorted lists can be
        // compared. Duplicates stay in, so using one twice where English uses it once is a
        // mismatch.
        found.sort (false);
        return found;
    }
}

TEST (Texts, unknownLanguageReadsEnglish)
{
    for (auto key : everyKey())
    {
        EXPECT_EQ (text (key, (Language) 7), text (key, Language::english)) << (int) key;
        EXPECT_EQ (text (key, (Language) -1), text (key, Language::english)) << (int) key;
    }
}

TEST (Texts, placeholdersMatchAcrossLanguages)
{
    auto placeholders = 0;

    for (auto key : everyKey())
    {
        const auto english = placeholdersIn (text (key, Language::english));
        placeholders += english.size();

        for (auto language : { Language::polish, Language::french })
            EXPECT_EQ (placeholdersIn (text (key, language)), english) << (int) key << " in language " << (int) language;
    }

    EXPECT_GT (placeholders, 0) << "the catalogue has placeholders, so the comparison compared some";
}

// Typography as one character each: an ellipsis, never three dots; a typographic apostrophe in Language::french,
// never a straight one; and what ends with an ellipsis or holds a dash in Language::english does so in every
// language.
TEST (Texts, typographyIsSingleCharacters)
{
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const auto emDash = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x2014) + " ";

    for (auto key : everyKey())
    {
        const auto english = text (key, Language::english);

        for (auto language : languages)
        {
            const auto worded = text (key, language);
            EXPECT_FALSE (worded.contains ("...")) << (int) key;
            // Comparing the two answers works both ways: a translation may neither drop the
            // ellipsis nor add one.
            EXPECT_EQ (worded.endsWith (ellipsis), english.endsWith (ellipsis)) << (int) key;
            EXPECT_EQ (worded.contains (emDash), english.contains (emDash)) << (int) key;
        }

        EXPECT_FALSE (text (key, Language::french).containsChar ('\'')) << (int) key;
    }
}

TEST (Texts, everyKeyIsWordedInEveryLanguage)
{
    for (auto key : everyKey())
    {
        for (auto language : languages)
            EXPECT_TRUE (text (key, language).trim().isNotEmpty()) << (int) key;

        // Language::polish writes the decimal units as Language::english does.
        const auto sharedWithPolish = key == TextKey::buttonOk || (key >= TextKey::sizeKilobytes && key <= TextKey::sizeTerabytes);
        // Equality is required for the shared keys and forbidden for the others, so a text left in
        // English fails here.
        EXPECT_EQ (text (key, Language::english) == text (key, Language::polish), sharedWithPolish) << (int) key;
        EXPECT_EQ (text (key, Language::english) == text (key, Language::french), key == TextKey::buttonOk) << (int) key;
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
        // The first check counts bytes, which a text with wrongly decoded characters could still
        // match; this one compares the characters.
        EXPECT_EQ (licence, juce::String::fromUTF8 (c.data, c.size));
        EXPECT_TRUE (licence.startsWith (c.heading));
        EXPECT_TRUE (licence.endsWithChar ('\n'));
        EXPECT_FALSE (licence.containsChar ('\r'));
        EXPECT_FALSE (licence.containsChar (0));
    }

    EXPECT_NE (licenseText (Language::polish), licenseText (Language::english));
    EXPECT_NE (licenseText (Language::french), licenseText (Language::english));
    // length() counts characters, so the two numbers would be equal if each character took one
    // byte.
    EXPECT_GT (licenseText (Language::polish).getNumBytesAsUTF8(), (size_t) licenseText (Language::polish).length())
        << "the Language::polish text is full of multi-byte characters";
}
