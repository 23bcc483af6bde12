#include "ui/MiddleShortening.h"

namespace nativeInstaller
{
    namespace
    {
        const juce::String ellipsis = juce::String::charToString (0x2026);

        bool fits (const juce::String& text, const juce::Font& font, float width)
        {
            return font.getStringWidthFloat (text) <= width;
        }

        juce::String joined (const juce::StringArray& parts, int start, int end)
        {
            return juce::StringArray (parts.begin() + start, end - start).joinIntoString ("/");
        }

        // The text with characters taken from its middle, one at a time, until it fits.
        juce::String withCharactersLeftOut (const juce::String& text, const juce::Font& font, float width)
        {
            for (auto kept = text.length() - 1; kept > 0; --kept)
            {
                const auto head = (kept + 1) / 2;
                const auto candidate = text.substring (0, head) + ellipsis + text.substring (text.length() - (kept - head));

                if (fits (candidate, font, width))
                    return candidate;
            }

            return ellipsis;
        }
    }

    juce::String shortenedInTheMiddle (const juce::String& path, const juce::Font& font, float width)
    {
        if (fits (path, font, width))
            return path;

        // An absolute path's first part is empty, so that its head keeps the leading slash.
        const auto parts = juce::StringArray::fromTokens (path, "/", {});
        const auto count = parts.size();

        // Fewer and fewer parts kept: the last one always, and twice as many from the start, where the disk
        // and the user are named, as from the end.
        for (auto kept = count - 1; kept >= 2; --kept)
        {
            const auto tail = juce::jmax (1, kept / 3);
            const auto head = kept - tail;
            const auto candidate = joined (parts, 0, head) + "/" + ellipsis + "/" + joined (parts, count - tail, count);

            if (fits (candidate, font, width))
                return candidate;
        }

        return withCharactersLeftOut (path, font, width);
    }
}
