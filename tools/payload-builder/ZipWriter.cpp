/*
 * Lays out a ZIP archive: a header, name and data for each entry as it is added, then a directory
 * that repeats the headers with each entry's offset, and a closing record. Offsets are counted
 * from 0 at the first add, so the target stream must be at its start. add must come before finish,
 * which writes the directory from the collected records.
 */
#include "ZipWriter.h"

namespace
{
    // These must match the fields written below: 4 bytes of signature and 26 from
    // writeFlagsAndSizes make 30, and the directory's further 16 make 46.
    constexpr int localHeaderSize = 30, directoryHeaderSize = 46, endRecordSize = 22;

    // 1 January 2026, 00:00, in MS-DOS form, so that the archive does not depend on when it is built.
    constexpr short dosTime = 0, dosDate = 1 + (1 << 5) + ((2026 - 1980) << 9);

    juce::int64 nameBytes (const juce::String& name)
    {
        return (juce::int64) name.getNumBytesAsUTF8();
    }
}

void ZipWriter::writeFlagsAndSizes (const Record& record)
{
    out.writeShort (10);                  // version needed to extract
    out.writeShort ((short) (1 << 11));   // the name is UTF-8
    out.writeShort (8);                   // deflate
    out.writeShort (dosTime);
    out.writeShort (dosDate);
    out.writeInt ((int) record.crc);
    out.writeInt ((int) record.compressedSize);
    out.writeInt ((int) record.size);
    out.writeShort ((short) nameBytes (record.name));
    out.writeShort (0);                   // extra field length
}

bool ZipWriter::add (const juce::String& name, const DeflatedEntry& entry)
{
    // written is still the entry's own start here: after a first entry with a 5-byte name and 100
    // bytes of data, the next offset is 30 + 5 + 100 = 135. The fields hold 32 bits, so the caller
    // must bound the sizes.
    Record record { name, entry.crc, (juce::uint32) entry.data.getSize(), (juce::uint32) entry.size, (juce::uint32) written };

    out.writeInt (0x04034b50);
    writeFlagsAndSizes (record);
    out << name;

    if (! out.write (entry.data.getData(), entry.data.getSize()))
        return false;

    written += localHeaderSize + nameBytes (name) + (juce::int64) entry.data.getSize();
    directorySize += directoryHeaderSize + nameBytes (name);
    records.add (record);
    return true;
}

bool ZipWriter::finish()
{
    for (auto& record : records)
    {
        out.writeInt (0x02014b50);
        out.writeShort (0x0014);          // made by: MS-DOS, version 2.0
        writeFlagsAndSizes (record);
        out.writeShort (0);               // comment length
        out.writeShort (0);               // disk number
        out.writeShort (0);               // internal attributes
        out.writeInt (0);                 // external attributes
        out.writeInt ((int) record.offset);
        out << record.name;
    }

    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    // The count is written twice, for this disk and for the whole archive; the cast keeps the 16
    // bits of counts up to 65535.
    out.writeShort ((short) records.size());
    out.writeShort ((short) records.size());
    out.writeInt ((int) directorySize);
    out.writeInt ((int) written);
    return out.writeShort (0);
}

juce::int64 ZipWriter::finishedSize() const
{
    return written + directorySize + endRecordSize;
}
