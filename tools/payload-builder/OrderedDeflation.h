#pragma once

#include "EntryDeflater.h"

#include <functional>

// Deflates files and computes their SHA-256 side by side, on one thread per processor, and hands each
// result to consume (index, entry) on the calling thread, strictly in the files' order; a file that
// cannot be read arrives as nothing. Threads start a file only while the files started but not yet consumed hold at most
// bytesAhead bytes (one file always may), which bounds the memory held by finished entries waiting
// their turn. Stops as soon as consume returns false, and returns false then.
bool deflateInOrder (const juce::Array<juce::File>& files, int compressionLevel, juce::int64 bytesAhead,
                     const std::function<bool (int, std::optional<DeflatedEntry>&)>& consume);
