#include "engine/front/Commands.h"
#include "engine/common/ResultCodes.h"
#include "engine/locks/InstallationLock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using testSupport::ThrowawayHome;

    juce::String installArguments (const ThrowawayHome& home, const juce::String& log)
    {
        return "/S /ACCEPTLICENSE /VST3DIR=\"" + home.vst3Folder().getFullPathName() + "\" " + log;
    }

    juce::String quotedLog (const juce::File& file)
    {
        return "\"/LOG=" + file.getFullPathName() + "\"";
    }

    // The step lines of a log without their times, which must each be "<seconds with three decimals> s  ".
    juce::StringArray stepsOf (const juce::StringArray& lines)
    {
        juce::StringArray steps;

        for (auto& line : lines)
        {
            const auto time = line.upToFirstOccurrenceOf (" s  ", false, false);
            EXPECT_TRUE (time.containsOnly ("0123456789.") && time.fromFirstOccurrenceOf (".", false, false).length() == 3)
                << line;
            steps.add (line.fromFirstOccurrenceOf (" s  ", false, false));
        }

        return steps;
    }

    int countStartingWith (const juce::StringArray& steps, const juce::String& start)
    {
        int count = 0;

        for (auto& step : steps)
            count += step.startsWith (start) ? 1 : 0;

        return count;
    }
}

// An installation over an earlier one logs each step, once for each item where there is one per item,
// and ends with the result line; the log replaces what the file held.
TEST (RunLog, holdsEveryStepAndEndsWithTheResult)
{
    ThrowawayHome home;
    ASSERT_EQ (nativeInstaller::backend (installArguments (home, {})), nativeInstaller::resultSuccess);

    const auto log = home.temporary().getSiblingFile ("install.log");
    testSupport::writeFile (log, juce::String::repeatedString ("an earlier log\n", 1000));

    const auto outcome = nativeInstaller::installFromArguments (installArguments (home, quotedLog (log)));
    ASSERT_EQ (outcome.resultCode, nativeInstaller::resultSuccess);
    EXPECT_EQ (outcome.reason, nativeInstaller::Reason::none);

    juce::StringArray lines;
    log.readLines (lines);
    lines.removeEmptyStrings();

    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[lines.size() - 1], "result: 0 none");
    lines.remove (lines.size() - 1);

    const auto steps = stepsOf (lines);

    struct Expected { const char* start; int count; };

    const Expected expected[] {
        { "lock taken", 1 }, { "earlier runs finished", 1 }, { "extraction folder created", 1 },
        { "space checked", 1 }, { "extracted ", 1 }, { "digests checked", 1 }, { "staged /", 4 },
        { "staged copies flushed", 1 }, { "moved aside", 4 }, { "moved in", 4 }, { "verified 23 installed files", 1 },
        { "made executable", 2 }, { "swap flushed", 1 }, { "record written", 1 }, { "committed", 1 },
        { "journal removed", 1 }, { "an earlier log", 0 },
    };

    for (auto& e : expected)
        EXPECT_EQ (countStartingWith (steps, e.start), e.count) << e.start << " in:\n" << lines.joinIntoString ("\n");

    EXPECT_EQ (steps[0], "lock taken");
    EXPECT_EQ (steps[steps.size() - 1], "journal removed");
}

// Every mode that reads or changes the installation starts by taking the lock, waiting as long as its
// request says; with the lock held by another run each gives up, changes nothing, and its log's outcome
// line names the step that failed.
TEST (RunLog, eachModeThatCannotTakeTheLockNamesTheStepThatFailed)
{
    using nativeInstaller::Mode;

    ThrowawayHome home;
    const auto otherRun = nativeInstaller::InstallationLock::take (juce::RelativeTime());
    ASSERT_TRUE (otherRun.succeeded());

    const auto log = home.temporary().getSiblingFile ("run.log");
    const auto outcomeLine = "outcome: anotherInstallationRunning (lockNotObtained) at \""
                           + nativeInstaller::InstallationLock::lockFile().getFullPathName() + "\"";

    for (auto mode : { Mode::silentInstall, Mode::verify, Mode::status, Mode::silentUninstall })
    {
        nativeInstaller::Request request;
        request.mode = mode;
        request.licenceAccepted = true;
        request.vst3Folder = home.vst3Folder().getFullPathName();
        request.logFile = log.getFullPathName();
        request.lockPatience = juce::RelativeTime::milliseconds (100);

        const auto outcome = nativeInstaller::runSilentMode (request);
        EXPECT_EQ (outcome.reason, nativeInstaller::Reason::anotherInstallationRunning) << (int) mode;
        EXPECT_EQ (outcome.step, "lockNotObtained") << (int) mode;

        juce::StringArray lines;
        log.readLines (lines);
        lines.removeEmptyStrings();
        ASSERT_GE (lines.size(), 2) << (int) mode;
        EXPECT_TRUE (lines[lines.size() - 2].endsWith (" s  " + outcomeLine)) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[lines.size() - 1], "result: 3 anotherInstallationRunning");
    }

    EXPECT_FALSE (home.vst3Folder().exists());
}

// A log that cannot be written (its folder is missing, or it names a folder) changes nothing else.
TEST (RunLog, oneThatCannotBeWrittenLeavesTheInstallationAsItWouldBe)
{
    ThrowawayHome home;

    for (auto& log : { home.temporary().getSiblingFile ("missing/install.log"), home.temporary() })
    {
        EXPECT_EQ (nativeInstaller::backend (installArguments (home, quotedLog (log))), nativeInstaller::resultSuccess) << log.getFullPathName();
        EXPECT_TRUE (home.vst3Folder().getChildFile ("Solar Canyon.vst3").isDirectory());
        EXPECT_FALSE (home.temporary().getSiblingFile ("missing").exists());
    }

    EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
}

// Read on another thread all along, the progress never moves backwards, never passes its total once the
// total is known, and ends with every byte done.
TEST (InstallProgress, onlyMovesForwardAndEndsAtTheTotal)
{
    ThrowawayHome home;
    nativeInstaller::Progress progress;
    std::atomic<bool> finished { false };
    juce::int64 highest = 0, samples = 0, backwards = 0, beyondTotal = 0;

    std::thread reader ([&]
    {
        while (! finished.load())
        {
            const auto total = progress.total.load();
            const auto done = progress.done.load();

            backwards += done < highest ? 1 : 0;
            beyondTotal += total > 0 && done > total ? 1 : 0;
            highest = std::max (highest, done);
            ++samples;
        }
    });

    const auto outcome = nativeInstaller::installFromArguments (installArguments (home, {}), &progress);
    finished.store (true);
    reader.join();

    ASSERT_EQ (outcome.resultCode, nativeInstaller::resultSuccess);
    EXPECT_GT (samples, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (beyondTotal, 0);

    // The payload's bytes are extracted, read for their digests, staged and read again once installed.
    const auto total = progress.total.load();
    EXPECT_GT (total, 3 * 30000000);
    EXPECT_EQ (progress.done.load(), total);
}

// An entry beside whole items that only looks like an interrupted run's, which no journal names, is no
// part of the work the bar counts: the count never passes its total, and it reaches it exactly when the
// run ends.
TEST (InstallProgress, leftoversBesideWholeItemsCountNothing)
{
    ThrowawayHome home;
    ASSERT_EQ (nativeInstaller::installFromArguments (installArguments (home, {}), nullptr).resultCode, nativeInstaller::resultSuccess);

    const auto bundle = home.vst3Folder().getChildFile ("Solar Canyon.vst3");
    const auto leftover = bundle.getSiblingFile ("Solar Canyon.vst3.old-0123456789abcdef0123456789abcdef");
    ASSERT_TRUE (bundle.copyDirectoryTo (leftover));

    nativeInstaller::Progress progress;
    std::atomic<bool> finished { false };
    juce::int64 beyondTotal = 0, samples = 0;

    std::thread reader ([&]
    {
        while (! finished.load())
        {
            const auto total = progress.total.load();
            beyondTotal += total > 0 && progress.done.load() > total ? 1 : 0;
            ++samples;
        }
    });

    const auto outcome = nativeInstaller::installFromArguments (installArguments (home, {}), &progress);
    finished.store (true);
    reader.join();

    ASSERT_EQ (outcome.resultCode, nativeInstaller::resultSuccess);
    EXPECT_TRUE (leftover.exists()) << "no journal names it, so it is not the installer's";
    EXPECT_GT (samples, 0);
    EXPECT_EQ (beyondTotal, 0);
    EXPECT_EQ (progress.done.load(), progress.total.load());
}
