#include "engine/common/RunLog.h"

#include "engine/common/PathText.h"

#include <atomic>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        std::atomic<RunLog*> openLog { nullptr };

        // Opens the log without following a link at its name, private to the user whatever the umask. An
        // existing entry is replaced only when it is a regular file of the user's, so that a log asked for in
        // a folder that others write to can neither overwrite another file (through a link, hard or symbolic)
        // nor tell others about the run.
        int openLogFile (const juce::File& file)
        {
            const auto path = bytesOfText (file.getFullPathName());
            const auto fileDescriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

            if (fileDescriptor < 0)
                return -1;

            struct stat info {};

            if (::fstat (fileDescriptor, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1
                || ::fchmod (fileDescriptor, 0600) != 0 || ::ftruncate (fileDescriptor, 0) != 0)
            {
                ::close (fileDescriptor);
                return -1;
            }

            return fileDescriptor;
        }
    }

    RunLog::RunLog (const juce::File& file)
        : fileDescriptor (file == juce::File() ? -1 : openLogFile (file))
    {
        if (file != juce::File() && fileDescriptor < 0)
            std::cerr << "The log cannot be written at \"" << file.getFullPathName() << "\" (it is not a file of yours "
                         "or cannot be made there); the run goes on without it." << std::endl;

        openLog.store (this);
    }

    RunLog::~RunLog()
    {
        openLog.store (nullptr);

        if (fileDescriptor >= 0)
            ::close (fileDescriptor);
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

        if (fileDescriptor < 0)
            return;

        // Unbuffered, so that each line reaches the file as it is written, even when the process is killed
        // later. A line that cannot be written is left out: the log never changes the run.
        const auto text = (line + "\n").toStdString();
        [[maybe_unused]] const auto written = ::write (fileDescriptor, text.data(), text.size());
    }

    void logStep (const juce::String& step)
    {
        if (auto* log = openLog.load())
            log->write (step);
    }

    void logAndTell (const juce::String& step)
    {
        std::cerr << step << std::endl;
        logStep (step);
    }
}
