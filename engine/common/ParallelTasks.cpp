/*
 * Shares out numbered tasks through one atomic counter, so a slow task holds up only the thread
 * that runs it. The calling thread runs the same loop as the helpers, then joins them before it
 * rethrows or reads the result. The reporting form wraps its tasks in that loop and picks one
 * failure under a lock of its own.
 */
#include "engine/common/ParallelTasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        // More threads gain nothing on the payload's few large files and cost memory for their buffers.
        constexpr int maximumThreads = 4;

        int threadsFor (int count)
        {
            // The count is 0 when the system cannot tell, hence the floor of 1.
            auto processors = (int) std::max (1u, std::thread::hardware_concurrency());
            return std::min ({ count, processors, maximumThreads });
        }
    }

    bool runTasksInParallel (int count, const std::function<bool (int)>& task)
    {
        std::atomic<int> next { 0 };
        std::atomic<bool> allSucceeded { true };
        std::exception_ptr firstException;
        std::mutex exceptionLock;

        auto work = [&]
        {
            // Reading and incrementing in one step gives each index to a single thread.
            for (int index; (index = next++) < count;)
            {
                try
                {
                    if (! task (index))
                        allSucceeded = false;
                }
                catch (...)
                {
                    allSucceeded = false;
                    std::lock_guard<std::mutex> guard (exceptionLock);

                    if (firstException == nullptr)
                        firstException = std::current_exception();
                }
            }
        };

        std::vector<std::thread> helpers;
        // Room is set aside first: a failed reallocation in emplace_back would destroy running
        // threads unjoined, which terminates the process.
        helpers.reserve (maximumThreads);

        // Starts at 1 because the caller works too: 4 threads mean 3 helpers.
        for (int i = 1; i < threadsFor (count); ++i)
        {
            try
            {
                helpers.emplace_back (work);
            }
            catch (const std::system_error&)
            {
                break;
            }
        }

        work();

        for (auto& helper : helpers)
            helper.join();

        if (firstException != nullptr)
            std::rethrow_exception (firstException);

        return allSucceeded;
    }

    TaskFailure runTasksInParallelReporting (int count, const std::function<int (int)>& task)
    {
        TaskFailure first;
        std::mutex failureLock;

        runTasksInParallel (count, [&] (int index)
        {
            const auto systemError = task (index);

            if (systemError == 0)
                return true;

            std::lock_guard<std::mutex> guard (failureLock);

            // If task 5 fails first and task 2 later, 2 replaces 5; a 7 after that changes
            // nothing.
            if (first.index < 0 || index < first.index)
                first = { index, systemError };

            return false;
        });

        return first;
    }
}
