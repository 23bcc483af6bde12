/*
 * Deflates and hashes files on several threads while the calling thread receives the results in
 * file order. Workers claim indices in ascending order, store each entry under its index and wake
 * the caller, which takes the entries out one by one, passes them to consume and then gives their
 * bytes back to the budget. One mutex guards the claim counter, the budget, the results and the
 * stop flag.
 */
#include "OrderedDeflation.h"

#include "engine/files/FileDigest.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    class Pipeline
    {
    public:
        Pipeline (const juce::Array<juce::File>& filesToDeflate, int level, juce::int64 ahead)
            : files (filesToDeflate), compressionLevel (level), bytesAhead (ahead),
              sizes ((size_t) files.size()), results ((size_t) files.size()), finished ((size_t) files.size())
        {
            for (int i = 0; i < files.size(); ++i)
                sizes[(size_t) i] = files.getReference (i).getSize();
        }

        void work()
        {
            for (;;)
            {
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait (lock, [this] { return stopped || next == files.size() || mayStart (next); });

                if (stopped || next == files.size())
                    return;

                auto index = (size_t) next++;
                started += sizes[index];
                lock.unlock();

                auto entry = deflateSafely (files.getReference ((int) index));

                lock.lock();
                results[index] = std::move (entry);
                finished[index] = true;
                changed.notify_all();
            }
        }

        bool consumeAll (const std::function<bool (int, std::optional<DeflatedEntry>&)>& consume)
        {
            for (size_t index = 0; index < results.size(); ++index)
            {
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait (lock, [&] { return finished[index]; });
                auto entry = std::move (results[index]);
                lock.unlock();

                // consume runs without the lock, so workers can claim files and store results
                // meanwhile.
                auto accepted = consume ((int) index, entry);

                lock.lock();
                started -= sizes[index];
                stopped = ! accepted;
                changed.notify_all();

                if (stopped)
                    return false;
            }

            return true;
        }

        // Deflating on the calling thread alone, for when no thread could be started.
        bool runHere (const std::function<bool (int, std::optional<DeflatedEntry>&)>& consume)
        {
            for (int i = 0; i < files.size(); ++i)
                if (auto entry = deflateSafely (files.getReference (i)); ! consume (i, entry))
                    return false;

            return true;
        }

        void stop()
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopped = true;
            changed.notify_all();
        }

    private:
        // Claiming in file order keeps this from locking up: when the caller waits for a file that
        // nobody has claimed, no later file is claimed either and the earlier ones are consumed,
        // so started is 0 and the file may start whatever its size. With a budget of 100, a file
        // of 50 waits until a file of 60 before it is consumed.
        bool mayStart (int index) const
        {
            return started == 0 || started + sizes[(size_t) index] <= bytesAhead;
        }

        // Running out of memory becomes an empty entry, because an exception leaving a worker's
        // function would end the whole process.
        std::optional<DeflatedEntry> deflateSafely (const juce::File& file) const
        {
            try
            {
                auto entry = deflateFile (file, compressionLevel);

                if (entry.has_value())
                    entry->sha256 = nativeInstaller::fileDigest (file);

                return entry;
            }
            catch (const std::bad_alloc&)
            {
                return {};
            }
        }

        const juce::Array<juce::File>& files;
        const int compressionLevel;
        const juce::int64 bytesAhead;
        std::vector<juce::int64> sizes;
        std::vector<std::optional<DeflatedEntry>> results;
        // std::vector<bool> packs neighbouring flags together, so even the flags of different
        // files may be touched only under the mutex.
        std::vector<bool> finished;

        std::mutex mutex;
        std::condition_variable changed;
        int next = 0;
        juce::int64 started = 0;
        bool stopped = false;
    };
}

bool deflateInOrder (const juce::Array<juce::File>& files, int compressionLevel, juce::int64 bytesAhead,
                     const std::function<bool (int, std::optional<DeflatedEntry>&)>& consume)
{
    Pipeline pipeline (files, compressionLevel, bytesAhead);
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the count is unknown; the lower limit then gives one
    // thread.
    auto threadCount = juce::jlimit (1, juce::jmax (1, files.size()), (int) std::thread::hardware_concurrency());

    try
    {
        for (int i = 0; i < threadCount; ++i)
            threads.emplace_back ([&pipeline] { pipeline.work(); });
    }
    catch (const std::system_error&)
    {
        // The threads that did start do the work.
    }

    auto completed = threads.empty() ? pipeline.runHere (consume) : pipeline.consumeAll (consume);

    pipeline.stop();

    // Workers use pipeline and files by reference, so they must end before this function returns;
    // one that is in the middle of a file completes it first.
    for (auto& thread : threads)
        thread.join();

    return completed;
}
