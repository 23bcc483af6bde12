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
}
