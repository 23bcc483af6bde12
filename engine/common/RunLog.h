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
        // Replaces what the file held when it is a regular file of the user's (never through a link at its
        // name) and is made private to the user; otherwise, says so on standard error and writes nothing, as
        // an empty File does.
        explicit RunLog (const juce::File& file);
        ~RunLog();

        // A step, after the time since the log was opened.
        void write (const juce::String& step);

        // The line that ends the log, as it is.
        void finish (const juce::String& line);

    private:
        void append (const juce::String& line);

        int fileDescriptor = -1;
        const juce::uint32 startTime = juce::Time::getMillisecondCounter();
        juce::CriticalSection lock;

        JUCE_DECLARE_NON_COPYABLE (RunLog)
    };

    // Adds a line to the open log, if there is one.
    void logStep (const juce::String& step);

    // A step that the user must hear of whatever the mode (an entry left alone, a journal not acted on):
    // on standard error as well as in the log.
    void logAndTell (const juce::String& step);
}
