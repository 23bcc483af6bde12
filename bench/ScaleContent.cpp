// scale-content <folder> <bytes>: writes about <bytes> bytes of synthetic plug-in content into <folder>,
// half incompressible (noise, like compressed samples) and half compressible (text, like presets), in
// files of at most 64 MiB. The same arguments always give the same files. Needs only the C++ library.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
    // A whole number of 1 MiB blocks, so only the last file of a kind can end in a partly written
    // block.
    constexpr std::uint64_t fileLimit = 64ull << 20;

    // The SplitMix64 generator: the state grows by a fixed step and a mixed copy is returned, so
    // the seed alone determines the sequence.
    struct Random
    {
        std::uint64_t state;

        std::uint64_t next()
        {
            state += 0x9e3779b97f4a7c15ull;
            auto z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }
    };

    void fillNoise (std::vector<char>& block, Random& random)
    {
        // Steps by 8 bytes per draw and would leave a shorter tail untouched; the 1 MiB block
        // divides evenly into 131072 draws.
        for (size_t i = 0; i + 8 <= block.size(); i += 8)
        {
            auto value = random.next();
            std::copy_n (reinterpret_cast<const char*> (&value), 8, block.data() + i);
        }
    }

    // Preset-like lines: parameter names from a small vocabulary with random values, which deflate
    // shrinks to roughly a quarter.
    void fillText (std::vector<char>& block, Random& random)
    {
        static const char* const words[] { "cutoff", "resonance", "attack", "decay", "sustain", "release",
                                           "drive", "mix", "width", "spread", "detune", "glide", "grain",
                                           "density", "pitch", "formant" };
        size_t used = 0;

        while (used < block.size())
        {
            // One draw gives both parts of a line: the low four bits pick one of the 16 words, the
            // bits from the eighth up the digits. 0x1203 gives word 3, "decay", and 0x12 = 18,
            // printed as "0.018".
            auto value = random.next();
            // The longest line, with "resonance", takes 38 characters and the closing zero, so
            // none is cut short.
            char line[64];
            auto length = std::snprintf (line, sizeof (line), "<param id=\"%s\" value=\"0.%03u\"/>\n",
                                         words[value & 15], (unsigned) ((value >> 8) % 1000));
            // The last line is cut where the block ends, so the block is filled exactly.
            auto count = std::min ((size_t) length, block.size() - used);
            std::copy_n (line, count, block.data() + used);
            used += count;
        }
    }

    bool writeFiles (const std::filesystem::path& folder, const char* kind, std::uint64_t bytes, Random& random,
                     void (*fill) (std::vector<char>&, Random&))
    {
        std::vector<char> block (1 << 20);

        // 150 MiB become files of 64, 64 and 22 MiB, numbered from 0; with zero bytes no file is
        // made and the result is true.
        for (int index = 0; bytes > 0; ++index)
        {
            auto fileBytes = std::min (bytes, fileLimit);
            auto path = folder / (std::string (kind) + "-" + std::to_string (index) + ".bin");
            auto* file = std::fopen (path.c_str(), "wb");

            if (file == nullptr)
                return false;

            for (auto left = fileBytes; left > 0;)
            {
                // Fills the whole block even when less is written, so the generator moves on by
                // full blocks.
                fill (block, random);
                auto count = (size_t) std::min<std::uint64_t> (left, block.size());

                if (std::fwrite (block.data(), 1, count, file) != count)
                {
                    std::fclose (file);
                    return false;
                }

                left -= count;
            }

            // Buffered data may reach the disk only on closing, so a full disk can first show up
            // here.
            if (std::fclose (file) != 0)
                return false;

            bytes -= fileBytes;
        }

        return true;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: scale-content <folder> <bytes>\n");
        return 2;
    }

    std::filesystem::path folder (argv[1]);
    auto bytes = std::strtoull (argv[2], nullptr, 10);
    std::filesystem::create_directories (folder);
    // Both kinds draw from this one generator, noise first, so changing their order or the block
    // size changes the files.
    Random random { 2026 };

    // The text half takes the odd byte: 101 bytes split into 50 and 51. If the noise fails, no
    // text is written.
    if (! writeFiles (folder, "noise", bytes / 2, random, fillNoise)
        || ! writeFiles (folder, "text", bytes - bytes / 2, random, fillText))
    {
        std::fprintf (stderr, "scale-content: cannot write into %s\n", argv[1]);
        return 1;
    }

    return 0;
}
