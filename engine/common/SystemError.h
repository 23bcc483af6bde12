#pragma once

#include "engine/common/Fallible.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // What the system said when one of its calls failed: the call's error number and the entry the call
    // was about. It is made where the call fails, from errno at once, and travels from there as a value:
    // nothing further up reads errno.
    struct SystemError
    {
        int number = 0;
        juce::File path;
    };

    // The error that the system call just made left in errno, about this entry.
    SystemError lastSystemError (const juce::File& path = {});

    // What a wrapper of system calls yields: its value, or what the system said.
    template <typename Value>
    using SystemFallible = Fallible<Value, SystemError>;

    // The same for a call that yields nothing but whether it succeeded.
    using SystemStep = FallibleStep<SystemError>;
}
