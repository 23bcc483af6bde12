#pragma once

#include <cstdint>

// The interface language. Any other value behaves as English.
enum Language : std::int32_t
{
    English = 0,
    Polish = 1,
    French = 2
};
