/*
 * Lets code anywhere in the process report progress without being handed a Progress: the
 * constructor publishes a pointer that the free functions load on each call, and the destructor
 * clears it.
 */
#include "engine/common/ProgressCount.h"

namespace nativeInstaller
{
    namespace
    {
        // One slot for the whole process: a second ProgressCount would replace the first, and the
        // end of either clears it. The Progress must outlive any call that has already loaded the
        // pointer.
        std::atomic<Progress*> countedProgress { nullptr };
    }

    ProgressCount::ProgressCount (Progress* progress)
    {
        countedProgress.store (progress);
    }

    ProgressCount::~ProgressCount()
    {
        countedProgress.store (nullptr);
    }

    void setWaitingForAnotherInstallation (bool waiting)
    {
        if (auto* progress = countedProgress.load())
            progress->waitingForAnotherInstallation.store (waiting);
    }

    void setProgressTotal (juce::int64 bytes)
    {
        if (auto* progress = countedProgress.load())
            progress->total.store (bytes);
    }

    void countProgress (juce::int64 bytes)
    {
        // Work that was not counted in the total (none should be) never takes the count past it.
        if (auto* progress = countedProgress.load())
        {
            const auto total = progress->total.load();
            auto done = progress->done.load (std::memory_order_relaxed);

            // A failed exchange reloads `done`, so the sum is worked out afresh and no thread's
            // bytes are lost. With a total of 100, 90 done and 20 more gives 100; a total of 0
            // sets no limit.
            while (! progress->done.compare_exchange_weak (done, total > 0 ? juce::jmin (total, done + bytes) : done + bytes,
                                                           std::memory_order_relaxed))
            {
            }
        }
    }
}
