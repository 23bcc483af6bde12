#include "engine/front/Commands.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/PathText.h"
#include "engine/common/ProgressCount.h"
#include "engine/common/RunLog.h"
#include "engine/front/EmbeddedPayload.h"
#include "engine/front/FailureReasons.h"
#include "engine/operations/ForeignFolders.h"
#include "engine/operations/Installation.h"
#include "engine/operations/InstallationStatus.h"
#include "engine/operations/Removal.h"
#include "engine/operations/Verification.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/request/FolderText.h"
#include "engine/transaction/InstallationRecord.h"

#include <InstallerVersion.h>
#include <cstdlib>
#include <functional>

#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        // The code of a verification that ran to its end and has something to list, as opposed to
        // one that could not be carried out.
        constexpr int resultFindings = 1;

        juce::String quotedPaths (const juce::String& label, const juce::Array<juce::File>& files)
        {
            juce::StringArray paths;

            for (auto& file : files)
                paths.add (escapedPathOf (file.getFullPathName()).quoted());

            return files.isEmpty() ? juce::String() : label + paths.joinIntoString (", ");
        }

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
                log.write ("outcome: " + reasonName (outcome.reason) + (outcome.step.isEmpty() ? "" : " (" + outcome.step + ")")
                           + " at \"" + escapedPathOf (outcome.path.getFullPathName()) + "\""
                           + (outcome.text.isEmpty() ? "" : ", text \"" + escapedPathOf (outcome.text) + "\"")
                           // Figures only where they were measured: with a shortfall of bytes.
                           + (outcome.reason != Reason::notEnoughSpace ? juce::String()
                                                                       : ", " + juce::String (outcome.bytesNeeded) + " bytes needed, "
                                                                             + juce::String (outcome.bytesFree) + " free")
                           + quotedPaths (", kept aside at ", outcome.keptAside) + quotedPaths (", left in place at ", outcome.leftInPlace));

            log.finish ("result: " + juce::String (outcome.resultCode) + " " + reasonName (outcome.reason));
            return outcome;
        }

        // The VST3 folder that a request names; without "/VST3DIR=", the fallback when there is one. A
        // folder text that cannot be taken is refused with the mode's code for it.
        Fallible<juce::File, Outcome> vst3FolderOf (const Request& request, const std::optional<juce::File>& fallback,
                                                    int refusedFolderCode)
        {
            if (! request.vst3Folder)
            {
                if (fallback)
                    return *fallback;

                return refusedOutcome (Reason::noVst3Folder, resultFailed);
            }

            if (const auto folder = folderFromText (*request.vst3Folder))
            {
                if (exceedsPathLimits (*folder))
                {
                    auto refusal = failedOutcome (Reason::pathTooLong, *folder);
                    refusal.resultCode = refusedFolderCode;
                    return refusal;
                }

                return *folder;
            }

            return refusedOutcome (Reason::folderTextRefused, refusedFolderCode, *request.vst3Folder);
        }

        // A run as root goes no further when another user's folder is on its way (ForeignFolders.h).
        Outcome runOwnFoldersOnly (const juce::File& vst3Folder, const std::function<Outcome (const juce::File&)>& mode)
        {
            // The mode is not called at all when a foreign folder is found, and that folder
            // becomes the path of the outcome.
            if (const auto foreign = anotherUsersFolder (vst3Folder))
                return failedOutcome (Reason::notYourHome, *foreign);

            return mode (vst3Folder);
        }

        // Where the installation is: the record's VST3 folder, else the default one.
        juce::File installedVst3Folder()
        {
            // The record comes first because the items may have been installed to a folder other
            // than the default.
            if (const auto record = readRecord(); record.record)
                return record.record->vst3Folder;

            return itemsRoot().getChildFile (payloadLayout::defaultVst3Folder);
        }

        Scope scopeOf (const Request& request)
        {
            return request.allUsers ? Scope::allUsers : Scope::user;
        }

        // Whether the run may look at anything, else its refusal. The installation for every user is root's
        // alone to change and to read. The user's folders are taken from the environment as they are, and
        // one that JUCE cannot hold as its bytes (not UTF-8, which no macOS volume holds) would lead the run
        // to another folder: such a run is refused, naming the folder.
        FallibleStep<Outcome> admission (const Request& request)
        {
            if (request.allUsers)
            {
                if (::geteuid() != 0)
                    return refusedOutcome (Reason::needsAdministrator, resultNotAccepted, "/ALLUSERS");

                return Done{};
            }

            for (auto* variable : { "HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
                if (const auto* value = std::getenv (variable))
                    if (const auto text = textOfBytes (value); holdsForeignBytes (text))
                        return refusedOutcome (Reason::folderTextRefused, resultFailed, text);

            return Done{};
        }

        Outcome install (const Request& request)
        {
            if (! request.licenceAccepted)
                return refusedOutcome (Reason::notAccepted, resultNotAccepted);

            if (! request.notUnderstood.isEmpty())
                return refusedOutcome (Reason::switchNotUnderstood, resultNotAccepted, request.notUnderstood[0]);

            if (const auto admitted = admission (request); ! admitted)
                return admitted.failure();

            const auto folder = vst3FolderOf (request, std::nullopt, resultFailed);

            if (! folder)
                return folder.failure();

            return runOwnFoldersOnly (*folder, [&request] (const juce::File& vst3Folder)
            {
                const auto archive = embeddedArchive();
                const auto installed = installArchive (archive.data, archive.size, vst3Folder, request.allowDowngrade,
                                                       request.lockPatience);

                if (! installed)
                    return outcomeOfInstallation (installed.failure());

                Outcome outcome;

                for (auto& entry : installed->replaced)
                    outcome.findings.add (pathLine ("replaced", entry));

                return outcome;
            });
        }

        Outcome verify (const Request& request, const juce::File& vst3Folder)
        {
            const auto findings = verifyInstallation (embeddedArchive(), vst3Folder, request.lockPatience);

            if (! findings)
                return outcomeOfVerification (findings.failure());

            Outcome outcome;
            outcome.resultCode = findings->isEmpty() ? resultSuccess : resultFindings;

            for (auto& finding : *findings)
                outcome.findings.add (findingLine (finding));

            return outcome;
        }

        Outcome status (const Request& request, const juce::File& vst3Folder)
        {
            const auto status = installationStatus (embeddedArchive(), vst3Folder, request.lockPatience);

            if (! status)
                return outcomeOfVerification (status.failure());

            Outcome outcome;
            outcome.report = statusText (*status, installationScope() == Scope::allUsers);
            return outcome;
        }

        // A status that could not be told still prints one object, which names the reason.
        Outcome withStatusError (Outcome outcome)
        {
            if (outcome.reason != Reason::none)
                outcome.report = statusErrorText (reasonName (outcome.reason));

            return outcome;
        }

        // "kept <escaped path>": the line a removal prints for what it leaves where it is.
        juce::StringArray keptLines (const juce::Array<juce::File>& kept)
        {
            juce::StringArray lines;

            for (auto& entry : kept)
                lines.add (pathLine ("kept", entry));

            return lines;
        }

        Outcome uninstall (const Request& request, const juce::File& vst3Folder)
        {
            const auto removal = removeInstallation (embeddedArchive(), vst3Folder, request.lockPatience);
            auto outcome = removal ? Outcome() : outcomeOfRemoval (removal.failure());
            outcome.findings = keptLines (removal ? removal->kept : removal.failure().kept);

            if (removal && removal->done == RemovalDone::nothingInstalled)
            {
                outcome = refusedOutcome (Reason::nothingInstalled, resultSuccess);
                outcome.path = vst3Folder;
            }

            return outcome;
        }

        Outcome reportOutcome (const juce::String& report)
        {
            Outcome outcome;
            outcome.report = report;
            return outcome;
        }

        juce::String versionText()
        {
            return juce::String ("SOLAR CANYON Installer ") + installerVersion + "\npayload: SOLAR CANYON " + payloadLayout::version;
        }

        // Verification and removal act only on what they were given: a token they do not take stops
        // them before they look at anything.
        Outcome maintain (const Request& request, const std::function<Outcome (const Request&, const juce::File&)>& mode)
        {
            if (! request.notUnderstood.isEmpty())
                return refusedOutcome (Reason::switchNotUnderstood, resultNotAccepted, request.notUnderstood[0]);

            if (request.mode == Mode::refusedUninstall)
                return refusedOutcome (Reason::notConfirmed, resultNotAccepted);

            if (const auto admitted = admission (request); ! admitted)
                return admitted.failure();

            const auto folder = vst3FolderOf (request, installedVst3Folder(), resultNotAccepted);
            return folder ? runOwnFoldersOnly (*folder, [&] (const juce::File& vst3Folder) { return mode (request, vst3Folder); })
                          : folder.failure();
        }
    }

    Outcome installFrom (const Request& request, Progress* progress)
    {
        const ScopeOfRun scope { scopeOf (request) };
        const ProgressCount counting { progress };
        return runLogged (request.logFile, [&] { return install (request); });
    }

    Outcome installFromArguments (const juce::String& arguments, Progress* progress)
    {
        return installFrom (readCommandLine (arguments), progress);
    }

    int backend (const juce::String& arguments)
    {
        return installFromArguments (arguments).resultCode;
    }

    Outcome runSilentMode (const Request& request)
    {
        const ScopeOfRun scope { scopeOf (request) };

        switch (request.mode)
        {
            case Mode::help:
                return reportOutcome (usageText());

            case Mode::version:
                return reportOutcome (versionText());

            case Mode::status:
                return withStatusError (runLogged (request.logFile, [&] { return maintain (request, status); }));

            case Mode::silentInstall:
            case Mode::refusedSilent:
                return installFrom (request);

            case Mode::verify:
                return runLogged (request.logFile, [&] { return maintain (request, verify); });

            case Mode::silentUninstall:
            case Mode::refusedUninstall:
                return runLogged (request.logFile, [&] { return maintain (request, uninstall); });

            case Mode::snapshots:
            case Mode::interactive:
                break;
        }

        // The modes with a window, asked for where none can be opened.
        return runLogged (request.logFile, [] { return failedOutcome (Reason::noDisplay); });
    }
}
