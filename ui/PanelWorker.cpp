#include "Panel.h"

#include <Backend.h>
#include <CommandLine.h>
#include <ResultCodes.h>

#include <system_error>

juce::String installArguments (const juce::String& folder)
{
    return juce::String (updateRequested ? "/UPDATE " : "")
         + "/S /ACCEPTLICENSE /VST3DIR=\"" + folder + "\"";
}

void Panel::advance()
{
    // One installation per panel: the thread of a finished one is joined only when the panel goes.
    if (worker.joinable() || ! chosenFolderIsUsable())
        return;

    const auto folderText = chosenFolder();

    page = Page::installing;
    busy = true;
    refresh();

    const juce::Component::SafePointer<Panel> safePanel (this);

    try
    {
        // The thread gets its own copy of the folder and never touches the panel; the result comes back
        // through the message queue.
        worker = std::thread ([safePanel, folderText]
        {
            const auto code = backend (installArguments (folderText));

            juce::MessageManager::callAsync ([safePanel, code]
            {
                if (auto* panel = safePanel.getComponent())
                    panel->showResult (code);
            });
        });
    }
    catch (const std::system_error&)
    {
        // Without a thread nothing was installed: show the failure instead of staying on the installing page.
        showResult (resultFailed);
    }
}

void Panel::showResult (int code)
{
    resultCode = code;
    busy = false;
    page = Page::finished;
    refresh();
}
