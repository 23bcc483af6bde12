#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Paths keep their exact bytes. JUCE holds text as UTF-8, so a byte that is not part of well-formed UTF-8
// is held as the code point U+DC80 plus the byte, which well-formed UTF-8 never holds (a surrogate): the
// bytes come back out unchanged, and a folder text holding such a byte can be told and refused.
namespace nativeInstaller
{
    // The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when none does: no overlong
    // forms, no surrogates, nothing above U+10FFFF.
    size_t utf8SequenceLength (const std::string& bytes, size_t at);

    // Bytes as text, each byte outside well-formed UTF-8 held as U+DC80 plus the byte.
    juce::String textOfBytes (const std::string& bytes);

    // The bytes that a text stands for: its UTF-8, each held byte written back as the byte itself.
    std::string bytesOfText (const juce::String& text);

    // True when the text holds a byte that was not UTF-8.
    bool holdsForeignBytes (const juce::String& text);

    // A path's bytes as one line of text, the one rule for every line that names a path: a backslash as
    // "\\", a tab, line feed and carriage return as "\t", "\n" and "\r", any other control character
    // (U+0000 to U+001F, U+007F, U+0080 to U+009F) and every byte that is not part of well-formed UTF-8 as
    // "\x" and two upper-case hexadecimal digits per byte; everything else as it is.
    juce::String escapedPath (const std::string& bytes);

    // The same for a path as the engine holds it.
    juce::String escapedPathOf (const juce::String& path);

    // "<word> <escaped path>": the one form of a line that names a path after a word, as "kept <path>",
    // "replaced <path>", "left <path>" or a finding such as "missing <path>"; the path as the engine holds
    // it, or as the file system holds its bytes.
    juce::String pathLine (const juce::String& word, const juce::File& path);
    juce::String pathLine (const juce::String& word, const std::string& pathBytes);
}
