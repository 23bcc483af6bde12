#pragma once

// A request to end the running installation early, made from a signal handler (termination, hang-up,
// interrupt). The installation finishes the step it is in and then rolls back, or, once it has committed,
// finishes.
namespace nativeInstaller
{
    // Safe to call from a signal handler.
    void requestStop() noexcept;

    bool stopRequested() noexcept;
}
