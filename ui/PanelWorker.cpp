#include "ui/Panel.h"

#include "engine/Installer.h"
#include "engine/ResultCodes.h"

#include <system_error>

juce::String installArguments (const juce::String& folder, Wording wording)
{
    return juce::String (wording == Wording::update ? "/UPDATE " : "")
         + "/S /ACCEPTLICENSE /VST3DIR=\"" + folder + "\"";
}

void Panel::advance()
{
    // One installation per panel: the thread of a finished one is joined only when the panel goes.
    if (worker.joinable() || ! chosenFolderIsUsable())
        return;

    const auto arguments = installArguments (chosenFolder(), wording);

    page = Page::installing;
    busy = true;
    refresh();

    const juce::Component::SafePointer<Panel> safePanel (this);

    try
    {
        // The thread gets its own copy of the folder and never touches the panel; the result comes back
        // through the message queue.
        worker = std::thread ([safePanel, arguments]
        {
            const auto code = nativeInstaller::installFromArguments (arguments).resultCode;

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
