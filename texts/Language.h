#pragma once

#include <cstdint>

// The interface language. Any other value behaves as English.
enum Language : std::int32_t
{
    English = 0,
    Polish = 1,
    French = 2
};

// Whether the wizard's pages and its installation are worded for a first installation or for an update
// of a plug-in that is already installed ("/UPDATE" on the command line).
enum class Wording
{
    install,
    update
};
