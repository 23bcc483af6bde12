#pragma once

#include "EntryDeflater.h"

// Writes a ZIP archive of deflated entries to a stream, field for field as JUCE's ZipFile::Builder does
// (UTF-8 names, one fixed time stamp, no extra fields), and keeps count of its size.
class ZipWriter
{
public:
    explicit ZipWriter (juce::OutputStream& target) : out (target) {}

    bool add (const juce::String& name, const DeflatedEntry& entry);

    // The central directory and its end record.
    bool finish();

    // What the archive will hold once finished, given the entries added so far.
    juce::int64 finishedSize() const;

private:
    struct Record
    {
        juce::String name;
        juce::uint32 crc, compressedSize, size, offset;
    };

    void writeFlagsAndSizes (const Record& record);

    juce::OutputStream& out;
    juce::Array<Record> records;
    juce::int64 written = 0, directorySize = 0;
};
