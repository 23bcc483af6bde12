#include "engine/front/Commands.h"

#include "engine/common/ProgressCount.h"
#include "engine/common/RunLog.h"
#include "engine/operations/FailureReasons.h"
#include "engine/operations/Installation.h"
#include "engine/operations/Removal.h"
#include "engine/operations/Verification.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/request/FolderText.h"

#include <functional>

namespace nativeInstaller
{
    namespace
    {
        constexpr int resultFindings = 1;

        // Runs one mode with its log open, and ends the log with what came of it. Whatever throws has
        // been undone on its way here: the transaction puts every previous item back and the extraction
        // folder is removed as the stack unwinds.
        Outcome runLogged (const juce::String& logFileText, const std::function<Outcome()>& mode)
        {
            RunLog log { logFileFrom (logFileText) };
            Outcome outcome;

            try
            {
                outcome = mode();
            }
            catch (const std::exception& exception)
            {
                log.write (juce::String ("stopped by an exception: ") + exception.what());
                outcome = failedOutcome (Reason::unexpected);
            }

            for (auto& finding : outcome.findings)
                log.write ("found: " + finding);

            if (outcome.reason != Reason::none)
                log.write ("outcome: " + reasonName (outcome.reason) + " at \"" + outcome.path.getFullPathName() + "\""
                           + (outcome.text.isEmpty() ? "" : ", text \"" + outcome.text + "\"")
                           // Figures only where they were measured: with a shortfall of bytes.
                           + (outcome.reason != Reason::notEnoughSpace ? juce::String()
                                                                       : ", " + juce::String (outcome.bytesNeeded) + " bytes needed, "
                                                                             + juce::String (outcome.bytesFree) + " free"));

            log.finish ("result: " + juce::String (outcome.resultCode) + " " + reasonName (outcome.reason));
            return outcome;
        }

        // The VST3 folder that a request names; without "/VST3DIR=", the fallback when there is one.
        Fallible<juce::File, Outcome> vst3FolderOf (const Request& request, const std::optional<juce::File>& fallback)
        {
            if (! request.vst3Folder)
            {
                if (fallback)
                    return *fallback;

                return refusedOutcome (Reason::noVst3Folder, resultFailed);
            }

            if (const auto folder = folderFromText (*request.vst3Folder))
                return *folder;

            return refusedOutcome (Reason::folderTextRefused, resultFailed, *request.vst3Folder);
        }

        juce::File defaultVst3Folder()
        {
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (payloadLayout::defaultVst3Folder);
        }

        Outcome install (const Request& request)
        {
            if (! request.licenceAccepted)
                return refusedOutcome (Reason::notAccepted, resultNotAccepted);

            const auto folder = vst3FolderOf (request, std::nullopt);

            if (! folder)
                return folder.failure();

            const auto archive = embeddedArchive();
            return installArchive (archive.data, archive.size, *folder);
        }

        Outcome verify (const juce::File& vst3Folder)
        {
            const auto findings = verifyInstallation (embeddedArchive(), vst3Folder);

            if (! findings)
                return outcomeOfVerification (findings.failure());

            Outcome outcome;
            outcome.resultCode = findings->isEmpty() ? resultSuccess : resultFindings;

            for (auto& finding : *findings)
                outcome.findings.add (findingLine (finding));

            return outcome;
        }

        Outcome uninstall (const juce::File& vst3Folder)
        {
            const auto removal = removeInstallation (vst3Folder);
            return removal ? Outcome() : outcomeOfRemoval (removal.failure());
        }

        // Verification and removal act only on what they were given: a token they do not take stops
        // them before they look at anything.
        Outcome maintain (const Request& request, const std::function<Outcome (const juce::File&)>& mode)
        {
            if (! request.notUnderstood.isEmpty())
                return refusedOutcome (Reason::switchNotUnderstood, resultNotAccepted, request.notUnderstood[0]);

            if (request.mode == Mode::refusedUninstall)
                return refusedOutcome (Reason::notConfirmed, resultNotAccepted);

            const auto folder = vst3FolderOf (request, defaultVst3Folder());
            return folder ? mode (*folder) : folder.failure();
        }
    }

    Outcome installFromArguments (const juce::String& arguments, Progress* progress)
    {
        const auto request = readCommandLine (arguments);
        const ProgressCount counting { progress };
        return runLogged (request.logFile, [&] { return install (request); });
    }

    int backend (const juce::String& arguments)
    {
        return installFromArguments (arguments).resultCode;
    }

    Outcome runSilentMode (const Request& request, const juce::String& commandLine)
    {
        switch (request.mode)
        {
            case Mode::silentInstall:
            case Mode::refusedSilent:
                return installFromArguments (commandLine);

            case Mode::verify:
                return runLogged (request.logFile, [&] { return maintain (request, verify); });

            case Mode::silentUninstall:
            case Mode::refusedUninstall:
                return runLogged (request.logFile, [&] { return maintain (request, uninstall); });

            case Mode::snapshots:
            case Mode::interactive:
                break;
        }

        return failedOutcome (Reason::unexpected);
    }
}
