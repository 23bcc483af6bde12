#pragma once

#include <juce_core/juce_core.h>

// The process's arguments as one command-line text, in the form the framework gives it (joined by
// spaces, an argument holding a space put in double quotes), with two differences that keep a folder
// text whole so that the backend takes it exactly or refuses it: an argument holding a tab, carriage
// return or line feed is quoted as well, and bytes that are not UTF-8 become U+FFFD instead of being
// dropped.
juce::String commandLineText (int argc, const char* const* argv);

// Bytes as UTF-8 text, each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
juce::String decodeUtf8Strictly (const char* bytes);
