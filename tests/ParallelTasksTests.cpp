/*
 * Checks the helpers that spread numbered tasks over threads: every index runs exactly once
 * whatever the others return, the results are combined into one, and an exception reaches the
 * caller only after the rest has run. runCounted() drives the two plain variants with tasks that
 * record their runs in a Runs object, which the tests inspect after the call. Refusing new threads
 * covers the case in which the caller has to do all the work. The last test covers the reporting
 * variant, which must choose its failure by index and not by time.
 */
#include "engine/common/ParallelTasks.h"
#include "engine/common/SystemError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
    // How often each task ran, and on which threads the tasks ran.
    struct Runs
    {
        // Sized once by the constructor, since atomics can be neither copied nor moved and the
        // vector could not grow. Tasks on different threads count without a lock.
        std::vector<std::atomic<int>> counts;
        std::set<std::thread::id> threads;
        // Guards `threads` only, because inserting into a std::set from several threads at once is
        // a data race.
        std::mutex threadsLock;

        explicit Runs (int count) : counts ((size_t) count) {}

        // Fails for a task that was skipped as well as for one that ran twice. With no tasks it is
        // true.
        bool eachRanOnce() const
        {
            for (auto& count : counts)
                if (count != 1)
                    return false;

            return true;
        }
    };

    // Runs `count` tasks that each take a moment, fail where `fails` says so and throw at `throwsAt`; on the
    // caller's thread and others, or, with `leavable`, on threads that a stop request would leave running.
    bool runCounted (Runs& runs, std::function<bool (int)> fails, std::optional<int> throwsAt = std::nullopt,
                     bool leavable = false)
    {
        const std::function<bool (int)> task = [&] (int index)
        {
            {
                // The inner scope releases the lock before the sleep. Held any longer, it would
                // make the tasks run one after another.
                std::lock_guard<std::mutex> guard (runs.threadsLock);
                runs.threads.insert (std::this_thread::get_id());
            }

            // Counted before the task can throw, so a throwing task counts as run.
            ++runs.counts[(size_t) index];
            // Without a pause one thread could finish all 40 tasks before a second one had
            // started, and the test of shared threads would depend on luck.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

            // An empty optional equals no index, so by default nothing throws.
            if (throwsAt == index)
                throw std::runtime_error ("task failed");

            return ! fails (index);
        };

        const auto count = (int) runs.counts.size();
        return leavable ? nativeInstaller::runTasksUnlessStopped (count, task) : nativeInstaller::runTasksInParallel (count, task);
    }
}

TEST (ParallelTasks, everyTaskRunsOnceWhateverTheOthersReturn)
{
    struct Case
    {
        const char* what;
        int count;
        std::function<bool (int)> fails;
        bool expected;
    };

    // The combined result is false as soon as one task fails, be it index 0, index 39 or the 20
    // odd ones. With no tasks there is nothing to fail and the result is true.
    const Case cases[] {
        { "no tasks", 0, [] (int) { return false; }, true },
        { "one task", 1, [] (int) { return false; }, true },
        { "many tasks", 40, [] (int) { return false; }, true },
        { "the first fails", 40, [] (int i) { return i == 0; }, false },
        { "the last fails", 40, [] (int i) { return i == 39; }, false },
        { "every other fails", 40, [] (int i) { return i % 2 == 1; }, false },
    };

    for (auto leavable : { false, true })
    {
        for (auto refused : { false, true })
        {
            for (auto& c : cases)
            {
                Runs runs (c.count);
                // Filled only for the refused rounds. It is destroyed at the end of each case, so
                // threads can start again for the next one.
                std::optional<testSupport::ThreadsRefused> refusal;
                const auto where = juce::String (c.what) + (refused ? ", threads refused" : "") + (leavable ? ", leavable" : "");

                if (refused)
                    refusal.emplace();

                EXPECT_EQ (runCounted (runs, c.fails, std::nullopt, leavable), c.expected) << where;
                EXPECT_TRUE (runs.eachRanOnce()) << where;
            }
        }
    }
}

TEST (ParallelTasks, tasksShareThreadsAndTheCallerWorksAloneWhenNoThreadStarts)
{
    // hardware_concurrency() may also return 0 when the number is not known, and then the test is
    // skipped too.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: the caller's thread does all the work";

    Runs shared (40);
    runCounted (shared, [] (int) { return false; });
    EXPECT_GT (shared.threads.size(), 1u);

    // Created only after the shared run, which needs its threads. From here to the end of the test
    // no thread can start.
    testSupport::ThreadsRefused refused;
    Runs alone (40);
    runCounted (alone, [] (int) { return false; });
    // Exactly one thread, the caller's own, so the 40 tasks ran right here instead of being
    // dropped or reported as failed.
    EXPECT_EQ (alone.threads, std::set<std::thread::id> { std::this_thread::get_id() });
}

TEST (ParallelTasks, anExceptionReachesTheCallerAfterEveryTaskRan)
{
    for (auto leavable : { false, true })
    {
        Runs runs (40);
        // Index 3 throws early, with most of the tasks still to come, and all 40 must have run
        // when the exception arrives.
        EXPECT_THROW (runCounted (runs, [] (int) { return false; }, 3, leavable), std::runtime_error);
        EXPECT_TRUE (runs.eachRanOnce());
    }
}

// The failure reported is the one of the lowest index, with the error number its own task took, on
// whichever thread it ran: the same in every run.
TEST (ParallelTasks, reportsTheFirstFailureWithItsOwnErrorNumber)
{
    // Repeated because the order in which the tasks end varies from run to run, and one lucky
    // order would prove little.
    for (int run = 0; run < 40; ++run)
    {
        std::set<std::thread::id> threads;
        std::mutex threadsLock;

        const auto done = nativeInstaller::runTasksInParallelReporting (16, [&] (int index) -> nativeInstaller::SystemStep
        {
            {
                std::lock_guard<std::mutex> guard (threadsLock);
                threads.insert (std::this_thread::get_id());
            }

            // Task 5 sleeps longer than task 11, so 11 tends to fail first. Reporting the failure
            // that came first in time would then give 11 and EIO instead of 5 and ENOSPC.
            std::this_thread::sleep_for (std::chrono::milliseconds (index == 5 ? 4 : 1));
            // Set after the sleep, which may change errno itself. Each thread has its own errno,
            // so the number has to be read on the thread that ran the task.
            errno = index == 5 ? ENOSPC : index == 11 ? EIO : 0;

            if (errno == 0)
                return nativeInstaller::Done{};

            return nativeInstaller::lastSystemError (juce::File ("/task/" + juce::String (index)));
        });

        ASSERT_FALSE (done.succeeded()) << run;
        EXPECT_EQ (done.failure().index, 5) << run;
        EXPECT_EQ (done.failure().cause.number, ENOSPC) << run;
        EXPECT_EQ (done.failure().cause.path, juce::File ("/task/5")) << run;
    }

    // The counterpart without a failure: eight tasks that are all done make the whole run succeed.
    EXPECT_TRUE (nativeInstaller::runTasksInParallelReporting (8, [] (int) { return nativeInstaller::SystemStep (nativeInstaller::Done{}); })
                     .succeeded());
}
