#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// One archive entry's bytes as raw deflate data, with what its headers record about them and, for a
// product file, the SHA-256 that the manifest records.
struct DeflatedEntry
{
    juce::MemoryBlock data;
    juce::uint32 crc = 0;
    juce::int64 size = 0;
    juce::String sha256;
};

// Deflates bytes handed over piece by piece, at the given zlib level, into memory. The output depends on
// the bytes alone, never on how they were split.
class EntryDeflater
{
public:
    EntryDeflater (int compressionLevel, juce::int64 expectedSize);
    ~EntryDeflater();

    bool add (const void* bytes, size_t size);

    // The entry, or nothing when zlib failed at any point.
    std::optional<DeflatedEntry> finish();

private:
    bool run (const void* bytes, size_t size, int flush);
    void append (const void* bytes, size_t size);

    struct Stream;
    std::unique_ptr<Stream> stream;
    DeflatedEntry entry;
    size_t used = 0;
    bool ok = false;
};

// A file deflated whole, read in chunks; nothing when it cannot be read.
std::optional<DeflatedEntry> deflateFile (const juce::File& file, int compressionLevel);
