/*
 * Runs an installation from its argument text and turns its ending, a thrown std::exception
 * included, into one Outcome. The log and the progress count are set up before the attempt; the
 * attempt checks the licence switch, then the folder, and only then passes on the embedded
 * archive. Whatever the Outcome, its result goes to the log before it is returned.
 */
#include "engine/Installer.h"

#include "engine/Backend.h"
#include "engine/FailureReasons.h"
#include "engine/FolderText.h"
#include "engine/InstallLog.h"
#include "engine/Installation.h"
#include "engine/ProgressCount.h"
#include "engine/ResultCodes.h"

namespace nativeInstaller
{
    namespace
    {
        // A relative log file lies in the working folder, as a shell user expects.
        juce::File logFileArgument (const juce::String& arguments)
        {
            const auto text = lastSwitchValue (arguments, "/LOG=");

            if (text.isEmpty())
                return {};

            // With `/LOG=run.txt` and the working folder /home/a, the log is /home/a/run.txt.
            return juce::File::isAbsolutePath (text) ? juce::File (text)
                                                     : juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }

        Outcome install (const juce::String& arguments)
        {
            // Checked before the folder text is even read. The reason stays none, so the result
            // code alone tells this refusal from a success.
            if (! arguments.contains ("/ACCEPTLICENSE"))
                return { resultNotAccepted, Reason::none, {}, 0, 0 };

            const auto folder = folderFromText (vst3FolderArgument (arguments));

            // The text gave no folder, so the outcome carries no path.
            if (! folder)
                return failedOutcome (Reason::folderNotWritable);

            const auto archive = embeddedArchive();
            return installArchive (archive.data, archive.size, *folder);
        }
    }

    Outcome installFromArguments (const juce::String& arguments, Progress* progress)
    {
        // Declared outside the try block, so the log is still there for the catch block and the
        // closing lines.
        InstallLog log { logFileArgument (arguments) };
        const ProgressCount counting { progress };
        Outcome outcome;

        // Whatever throws below has been undone on its way here: the transaction puts every previous item
        // back and the extraction folder is removed as the stack unwinds.
        try
        {
            outcome = install (arguments);
        }
        catch (const std::exception& exception)
        {
            log.write (juce::String ("stopped by an exception: ") + exception.what());
            outcome = failedOutcome (Reason::unexpected);
        }

        // Tests the reason, not the code: a missing licence switch has no reason and gets just the
        // result line below.
        if (outcome.reason != Reason::none)
            log.write ("outcome: " + reasonName (outcome.reason) + " at \"" + outcome.path.getFullPathName() + "\", "
                       + juce::String (outcome.bytesNeeded) + " bytes needed, " + juce::String (outcome.bytesFree) + " free");

        log.finish ("result: " + juce::String (outcome.resultCode) + " " + reasonName (outcome.reason));
        return outcome;
    }
}
