#pragma once

#include <cstdint>

namespace sampleProduct
{
    /** SplitMix64: a tiny generator whose sequence depends on nothing but its seed, so the sample
        product comes out byte for byte the same on every machine.
    */
    class Random
    {
    public:
        explicit Random (std::uint64_t seed) noexcept : state (seed) {}

        std::uint64_t next() noexcept
        {
            auto z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }

        /** A number from 0 to limit - 1. */
        std::uint32_t below (std::uint32_t limit) noexcept
        {
            return (std::uint32_t) (((next() >> 32) * limit) >> 32);
        }

        bool percentChance (std::uint32_t percent) noexcept    { return below (100) < percent; }

    private:
        std::uint64_t state;
    };
}
