/*
 * Checks how byte counts are worded in three languages and for both directions of rounding. One
 * test compares fixed sizes with their exact text; the other pairs sizes that lie close together
 * and checks that a need rounded up never reads like the smaller free space rounded down.
 */
#include "texts/ByteSize.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

TEST (ByteSize, sizesAreWrittenAsEachLanguageWritesThem)
{
    struct Case { juce::int64 bytes; Rounding rounding; const char* english; const char* polish; const char* french; };

    // Units step by 1000. Below ten a size keeps one decimal, dropped when it is zero; from ten on
    // it is a whole number. So 1501 rounded up is 1.6 kB, and 9990 becomes 10 kB. The unit is
    // chosen before rounding, which is why 999999999 reads 1000 MB and not 1 GB. Negative counts
    // read as zero, and TB is the largest unit.
    const Case cases[] {
        { 0,                     Rounding::up,   "0 bytes",  "0 B",      "0 octets" },
        { -5,                    Rounding::down, "0 bytes",  "0 B",      "0 octets" },
        { 999,                   Rounding::up,   "999 bytes", "999 B",   "999 octets" },
        { 1000,                  Rounding::down, "1 kB",     "1 kB",     "1 ko" },
        { 1500,                  Rounding::down, "1.5 kB",   "1,5 kB",   "1,5 ko" },
        { 1501,                  Rounding::up,   "1.6 kB",   "1,6 kB",   "1,6 ko" },
        { 1599,                  Rounding::down, "1.5 kB",   "1,5 kB",   "1,5 ko" },
        { 9990,                  Rounding::up,   "10 kB",    "10 kB",    "10 ko" },     // tenths that reach ten
        { 9999,                  Rounding::down, "9.9 kB",   "9,9 kB",   "9,9 ko" },
        { 30400000,              Rounding::up,   "31 MB",    "31 MB",    "31 Mo" },
        { 30400000,              Rounding::down, "30 MB",    "30 MB",    "30 Mo" },
        { 12900000,              Rounding::down, "12 MB",    "12 MB",    "12 Mo" },
        { 999999999,             Rounding::up,   "1000 MB",  "1000 MB",  "1000 Mo" },
        { 2500000000,            Rounding::up,   "2.5 GB",   "2,5 GB",   "2,5 Go" },
        { 4000000000000,         Rounding::down, "4 TB",     "4 TB",     "4 To" },
        { 12345000000000000,     Rounding::down, "12345 TB", "12345 TB", "12345 To" },
    };

    // The space before the unit is a no-break space.
    const auto written = [] (const char* size) { return juce::String (size).replace (" ", juce::String::charToString (0x00a0)); };

    for (auto& c : cases)
    {
        EXPECT_EQ (byteSizeText (c.bytes, Language::english, c.rounding), written (c.english)) << c.bytes;
        EXPECT_EQ (byteSizeText (c.bytes, Language::polish, c.rounding), written (c.polish)) << c.bytes;
        EXPECT_EQ (byteSizeText (c.bytes, Language::french, c.rounding), written (c.french)) << c.bytes;
    }
}

// Whatever the sizes, a need larger than the free space never reads as the same size.
TEST (ByteSize, aNeedRoundedUpDiffersFromALesserFreeSpaceRoundedDown)
{
    // The free sizes sit at or near the steps of the text. With 9949 free and 1 more needed, 9950
    // rounds up to 10 kB while 9949 rounds down to 9.9 kB; rounding both the same way could show
    // one size twice.
    for (juce::int64 free : { 999, 1000, 9949, 9999, 10000, 30999999, 999999999 })
        for (juce::int64 extra : { 1, 49, 50, 999 })
            EXPECT_NE (byteSizeText (free + extra, Language::english, Rounding::up), byteSizeText (free, Language::english, Rounding::down))
                << free << " + " << extra;
}
