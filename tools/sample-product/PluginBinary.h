#pragma once

#include <cstdint>
#include <string>

namespace sampleProduct
{
    /** A stand-in for a plug-in executable of exactly the given size: a 64-bit Mach-O bundle
        header with its load commands, then sections filled the way a compiler fills them
        (x86-64 instruction streams, C strings, constant tables, data, a symbol table), so that the
        file compresses about as well as real machine code. The code is not meant to run.
    */
    std::string makePluginBinary (std::size_t size, std::uint64_t seed);
}
