#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace sampleProduct
{
    /** Appends bytes and little-endian integers to a string. */
    class BinaryWriter
    {
    public:
        explicit BinaryWriter (std::string& target) noexcept : bytes (target) {}

        void byte (std::uint32_t value)      { bytes.push_back ((char) (value & 0xff)); }
        void u16 (std::uint32_t value)       { byte (value); byte (value >> 8); }
        void u32 (std::uint32_t value)       { u16 (value); u16 (value >> 16); }
        void u64 (std::uint64_t value)       { u32 ((std::uint32_t) value); u32 ((std::uint32_t) (value >> 32)); }
        void text (std::string_view text)    { bytes.append (text); }
        void zeros (std::size_t count)       { bytes.append (count, '\0'); }

        /** Writes the text and fills the rest of the field with zero bytes. */
        void textField (std::string_view text, std::size_t width)
        {
            bytes.append (text.substr (0, width));
            zeros (width - std::min (text.size(), width));
        }

        /** Writes zero bytes up to the next multiple of the alignment. */
        void alignWithZeros (std::size_t alignment)   { zeros ((alignment - bytes.size() % alignment) % alignment); }

        std::size_t size() const noexcept    { return bytes.size(); }

    private:
        std::string& bytes;
    };
}
