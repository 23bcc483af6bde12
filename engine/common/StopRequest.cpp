/*
 * Holds one process-wide atomic flag that a request sets and nothing here clears, so every later
 * query answers true.
 */
#include "engine/common/StopRequest.h"

#include <atomic>

namespace nativeInstaller
{
    namespace
    {
        std::atomic<bool> stopFlag { false };
        static_assert (std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free flag");
    }

    void requestStop() noexcept
    {
        stopFlag.store (true);
    }

    bool stopRequested() noexcept
    {
        return stopFlag.load();
    }
}
