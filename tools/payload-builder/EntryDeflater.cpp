#include "EntryDeflater.h"

#include "engine/files/FileChunks.h"

#include <zlib.h>

struct EntryDeflater::Stream
{
    z_stream z {};
};

EntryDeflater::EntryDeflater (int compressionLevel, juce::int64 expectedSize)
    : stream (std::make_unique<Stream>())
{
    // Raw deflate (negative window bits), as ZIP entries hold it, with zlib's default memory level and
    // strategy: the same stream that JUCE's ZipFile::Builder writes.
    ok = deflateInit2 (&stream->z, compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;

    // Reserving zlib's bound up front spares regrowing the block; pages never written cost nothing.
    if (ok)
        entry.data.setSize ((size_t) deflateBound (&stream->z, (uLong) juce::jmax ((juce::int64) 0, expectedSize)));
}

EntryDeflater::~EntryDeflater()
{
    deflateEnd (&stream->z);
}

bool EntryDeflater::run (const void* bytes, size_t size, int flush)
{
    constexpr size_t bufferSize = 1 << 16;
    unsigned char buffer[bufferSize];

    stream->z.next_in = static_cast<Bytef*> (const_cast<void*> (bytes));
    stream->z.avail_in = (uInt) size;

    for (;;)
    {
        stream->z.next_out = buffer;
        stream->z.avail_out = (uInt) bufferSize;
        auto status = deflate (&stream->z, flush);

        // Z_BUF_ERROR is no failure here: it comes when the previous turn filled the buffer
        // exactly and nothing is left to write.
        if (status == Z_STREAM_ERROR)
            return false;

        append (buffer, bufferSize - stream->z.avail_out);

        // Room left in the buffer shows that zlib has taken all the input; a full buffer may mean
        // more output is pending, so the loop turns again.
        if (flush == Z_FINISH ? status == Z_STREAM_END : stream->z.avail_out != 0)
            return true;
    }
}

void EntryDeflater::append (const void* bytes, size_t size)
{
    if (used + size > entry.data.getSize())
        entry.data.setSize (juce::jmax (used + size, 2 * entry.data.getSize()));

    entry.data.copyFrom (bytes, (int) used, size);
    used += size;
}

bool EntryDeflater::add (const void* bytes, size_t size)
{
    ok = ok && run (bytes, size, Z_NO_FLUSH);

    if (ok)
    {
        entry.crc = (juce::uint32) crc32 (entry.crc, static_cast<const Bytef*> (bytes), (uInt) size);
        entry.size += (juce::int64) size;
    }

    return ok;
}

std::optional<DeflatedEntry> EntryDeflater::finish()
{
    if (! (ok && run (nullptr, 0, Z_FINISH)))
        return {};

    // The block was reserved at an upper bound, and its size is later recorded as the compressed
    // size.
    entry.data.setSize (used);
    return std::move (entry);
}

std::optional<DeflatedEntry> deflateFile (const juce::File& file, int compressionLevel)
{
    EntryDeflater deflater (compressionLevel, file.getSize());

    const auto read = nativeInstaller::readFileInChunks (file, [&] (const char* data, size_t size) { return deflater.add (data, size); });

    if (! read || *read != nativeInstaller::ChunksRead::toTheEnd)
        return {};

    return deflater.finish();
}
