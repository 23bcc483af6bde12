/*
 * Turns a byte count into a short text in the chosen language: a number, a no-break space and a
 * unit. The count is first held at zero or above, then picks its unit, and the number is worked
 * out in integers, so no floating-point error can tip a rounding. Unit names and the decimal sign
 * come from the text table.
 */
#include "texts/ByteSize.h"

#include "texts/Texts.h"

#include <array>

namespace nativeInstaller
{
    namespace
    {
        const juce::String noBreakSpace = juce::String::charToString (0x00a0);

        struct Unit
        {
            juce::int64 bytes;
            TextKey key;
        };

        // Must stay in ascending order, since unitFor keeps the last match. The cast keeps the
        // last product out of int, which it would overflow.
        constexpr std::array<Unit, 5> units { { { 1, TextKey::sizeBytes },
                                                { 1000, TextKey::sizeKilobytes },
                                                { 1000 * 1000, TextKey::sizeMegabytes },
                                                { 1000 * 1000 * 1000, TextKey::sizeGigabytes },
                                                { (juce::int64) 1000 * 1000 * 1000 * 1000, TextKey::sizeTerabytes } } };

        // The largest unit of which the size holds at least one.
        const Unit& unitFor (juce::int64 bytes)
        {
            auto* chosen = &units.front();

            for (auto& unit : units)
                if (bytes >= unit.bytes)
                    chosen = &unit;

            return *chosen;
        }

        juce::int64 divided (juce::int64 value, juce::int64 divisor, Rounding rounding)
        {
            return value / divisor + (rounding == Rounding::up && value % divisor != 0 ? 1 : 0);
        }

        juce::String numberText (juce::int64 bytes, const Unit& unit, Language language, Rounding rounding)
        {
            // Plain bytes leave here: a tenth of this unit is 0, and the next step would divide by
            // it.
            if (unit.bytes == 1)
                return juce::String (bytes);

            // 9 960 bytes rounded up give 100 tenths of a kB, shown as "10".
            const auto tenths = divided (bytes, unit.bytes / 10, rounding);

            if (tenths >= 100)
                return juce::String (divided (bytes, unit.bytes, rounding));

            if (tenths % 10 == 0)
                return juce::String (tenths / 10);

            return juce::String (tenths / 10) + text (TextKey::decimalSeparator, language) + juce::String (tenths % 10);
        }
    }

    juce::String byteSizeText (juce::int64 bytes, Language language, Rounding rounding)
    {
        bytes = juce::jmax ((juce::int64) 0, bytes);
        const auto& unit = unitFor (bytes);
        return numberText (bytes, unit, language, rounding) + noBreakSpace + text (unit.key, language);
    }
}
