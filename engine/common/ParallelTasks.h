#pragma once

// Running a number of tasks on a few threads at once, and telling how the first of them failed.

#include "engine/common/Fallible.h"

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace nativeInstaller
{
    // Runs task (0) to task (count - 1), each once, on the calling thread and on up to three threads of its
    // own, and returns when all have finished: true when every task returned true. Each task runs whatever
    // the others returned, so the files a failing run touches never depend on timing. When the system
    // refuses a thread, the threads that did start do the work, the caller's at least. An exception thrown
    // by a task reaches the caller once every thread has stopped.
    bool runTasksInParallel (int count, const std::function<bool (int)>& task);

    // Runs the tasks as runTasksInParallel does, but on up to four threads of its own while the calling
    // thread waits, and gives up waiting within a twentieth of a second of a stop request: it then
    // returns false and leaves the tasks under way to end on their own, since a read from a drive that
    // takes seconds to answer cannot be cut short. So the task must own whatever it uses; it is kept
    // until the last thread lets go of it. No task starts once a stop is requested.
    bool runTasksUnlessStopped (int count, std::function<bool (int)> task);

    // The failure of one task: its index and what the task failed with (a SystemError, for a task of
    // system calls), as the thread that ran it made it.
    template <typename Failure>
    struct TaskFailure
    {
        int index = -1;
        Failure cause;
    };

    // The same, with tasks that yield a FallibleStep. Yields the failure of the lowest index, so that what
    // is reported never depends on which thread ran which task or finished first.
    template <typename Task>
    auto runTasksInParallelReporting (int count, Task&& task)
    {
        using Failure = std::decay_t<decltype (task (0).failure())>;
        std::optional<TaskFailure<Failure>> first;
        std::mutex failureLock;

        runTasksInParallel (count, [&] (int index)
        {
            auto done = task (index);

            if (done)
                return true;

            const std::lock_guard<std::mutex> guard (failureLock);

            if (! first || index < first->index)
                first = TaskFailure<Failure> { index, done.failure() };

            return false;
        });

        using Reported = FallibleStep<TaskFailure<Failure>>;
        return first ? Reported (std::move (*first)) : Reported (Done{});
    }
}
