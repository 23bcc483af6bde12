#include "engine/common/ParallelTasks.h"

#include "engine/common/StopRequest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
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

    namespace
    {
        // The tasks of one run, taken in turn by every thread that works on them.
        struct TaskQueue
        {
            TaskQueue (int taskCount, std::function<bool (int)> taskToRun)
                : task (std::move (taskToRun)), count (taskCount) {}

            // Runs the next task until none is left, or, when told to, until a stop is requested.
            void work (bool untilStopped)
            {
                for (int index; ! (untilStopped && stopRequested()) && (index = next++) < count;)
                {
                    try
                    {
                        if (! task (index))
                            allSucceeded = false;
                    }
                    catch (...)
                    {
                        allSucceeded = false;
                        std::lock_guard<std::mutex> guard (lock);

                        if (firstException == nullptr)
                            firstException = std::current_exception();
                    }
                }
            }

            // Once the work is done: passes on the first exception a task threw, or says whether all succeeded.
            bool outcome()
            {
                if (firstException != nullptr)
                    std::rethrow_exception (firstException);

                return allSucceeded;
            }

            const std::function<bool (int)> task;
            const int count;
            std::atomic<int> next { 0 };
            std::atomic<bool> allSucceeded { true };
            std::mutex lock;
            std::condition_variable threadEnded;
            int threadsRunning = 0;
            std::exception_ptr firstException;
        };
    }

    bool runTasksInParallel (int count, const std::function<bool (int)>& task)
    {
        TaskQueue queue { count, task };
        std::vector<std::thread> helpers;
        helpers.reserve (maximumThreads);

        for (int i = 1; i < threadsFor (count); ++i)
        {
            try
            {
                helpers.emplace_back ([&queue] { queue.work (false); });
            }
            catch (const std::system_error&)
            {
                break;
            }
        }

        queue.work (false);

        for (auto& helper : helpers)
            helper.join();

        return queue.outcome();
    }

    bool runTasksUnlessStopped (int count, std::function<bool (int)> task)
    {
        const auto queue = std::make_shared<TaskQueue> (count, std::move (task));

        for (int i = 0; i < threadsFor (count); ++i)
        {
            std::lock_guard<std::mutex> guard (queue->lock);

            try
            {
                std::thread ([queue]
                {
                    queue->work (true);
                    std::lock_guard<std::mutex> ended (queue->lock);
                    --queue->threadsRunning;
                    queue->threadEnded.notify_all();
                }).detach();

                ++queue->threadsRunning;
            }
            catch (const std::system_error&)
            {
                break;
            }
        }

        std::unique_lock<std::mutex> waiting (queue->lock);

        // Without a thread of its own, the caller does the work and waits for each task.
        if (queue->threadsRunning == 0)
        {
            waiting.unlock();
            queue->work (true);
            waiting.lock();
        }

        while (queue->threadsRunning > 0)
        {
            if (stopRequested())
                return false;

            queue->threadEnded.wait_for (waiting, std::chrono::milliseconds (50));
        }

        return queue->outcome() && ! stopRequested();
    }
}
