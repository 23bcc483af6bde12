#include "engine/common/RunLog.h"

#include <atomic>

namespace nativeInstaller
{
    namespace
    {
        std::atomic<RunLog*> openLog { nullptr };

        std::unique_ptr<juce::FileOutputStream> replacingStream (const juce::File& file)
        {
            if (file == juce::File())
                return {};

            // Unbuffered, so that each line reaches the file as it is written, even when the process is
            // killed later; JUCE's flush would also wait for the disk, once per line.
            auto stream = std::make_unique<juce::FileOutputStream> (file, 0);

            if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
                return {};

            return stream;
        }
    }

    RunLog::RunLog (const juce::File& file)
        : stream (replacingStream (file))
    {
        openLog.store (this);
    }

    RunLog::~RunLog()
    {
        openLog.store (nullptr);
    }

    void RunLog::write (const juce::String& step)
    {
        const auto seconds = (juce::Time::getMillisecondCounter() - startTime) / 1000.0;
        append (juce::String (seconds, 3) + " s  " + step);
    }

    void RunLog::finish (const juce::String& line)
    {
        append (line);
    }

    void RunLog::append (const juce::String& line)
    {
        const juce::ScopedLock held (lock);

        if (stream == nullptr)
            return;

        stream->writeText (line + "\n", false, false, nullptr);
    }

    void logStep (const juce::String& step)
    {
        if (auto* log = openLog.load())
            log->write (step);
    }
}
