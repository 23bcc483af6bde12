#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // The log that "/LOG=" asks for: plain UTF-8 text, one line per step with the seconds since the
    // installation began. While one is open, logStep writes to it; a log that cannot be written is
    // silently left behind, since it must never change the installation or its result.
    class RunLog
    {
    public:
        // Replaces what the file held; an empty File writes nothing.
        explicit RunLog (const juce::File& file);
        ~RunLog();

        // A step, after the time since the log was opened.
        void write (const juce::String& step);

        // The line that ends the log, as it is.
        void finish (const juce::String& line);

    private:
        void append (const juce::String& line);

        std::unique_ptr<juce::FileOutputStream> stream;
        const juce::uint32 startTime = juce::Time::getMillisecondCounter();
        juce::CriticalSection lock;

        JUCE_DECLARE_NON_COPYABLE (RunLog)
    };

    // Adds a line to the open log, if there is one.
    void logStep (const juce::String& step);
}
