#pragma once

#include <functional>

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

    // The failure of one task: its index and the error number (errno) that the task took at the call that
    // failed, on the thread that made it.
    struct TaskFailure
    {
        int index = -1;
        int systemError = 0;

        explicit operator bool() const noexcept { return index >= 0; }
    };

    // The same, with tasks that return 0 when they succeed and the error number of the failing call when
    // they do not. Yields the failure of the lowest index, so that what is reported never depends on which
    // thread ran which task or finished first; no failure (index -1) when every task succeeded.
    TaskFailure runTasksInParallelReporting (int count, const std::function<int (int)>& task);
}
