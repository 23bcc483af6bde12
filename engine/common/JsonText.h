#pragma once

#include <juce_core/juce_core.h>

// The JSON of the installer's own files and of its status report. JUCE's writer escapes a character
// outside the BMP as two UTF-16 halves that its parser then reads as two characters, and writes a BEL as
// "\a", which is no JSON; these keep every text exactly.
namespace nativeInstaller
{
    // The value as JSON on one line, laid out as JUCE's JSON::toString lays it out on one line. Strings
    // are written as UTF-8; a quote, a backslash and the control characters are escaped as JSON has it
    // ("\n", "\u0007"); a byte that was not UTF-8 (held as PathText.h says) is written as the text "\xFF"
    // of the escaping rule, which no UTF-8 text holds as its own.
    juce::String jsonText (const juce::var& value);

    // A string as JUCE's JSON parser read it, each pair of UTF-16 halves joined into the one character
    // that it stands for.
    juce::String textFromJson (const juce::var& value);
}
