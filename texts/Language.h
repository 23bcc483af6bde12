#pragma once

#include <cstdint>

// The choices that decide how the wizard speaks: its language and its wording.
namespace nativeInstaller
{
    // The interface language. Any other value behaves as English.
    enum class Language : std::int32_t
    {
        english = 0,
        polish = 1,
        french = 2
    };

    // Whether the wizard's pages and its installation are worded for a first installation or for an update
    // of a plug-in that is already installed ("/UPDATE" on the command line).
    enum class Wording
    {
        install,
        update
    };
}
