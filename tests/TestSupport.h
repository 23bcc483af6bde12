#pragma once

// What the unit tests share: a throwaway home that every folder of the user's points into, failures made
// to happen at the C library's calls, and small helpers for files and trees.

#include "engine/common/Fallible.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testSupport
{
    // A fresh folder that stands in for the user's home, temporary folder and every XDG folder while it
    // lives: HOME, TMPDIR, XDG_CACHE_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
    // XDG_RUNTIME_DIR point into it (the XDG folders beside the home, so that the installation lock and
    // the record leave the home as it was), and it is deleted afterwards, the variables restored.
    class ThrowawayHome
    {
    public:
        ThrowawayHome();
        ~ThrowawayHome();

        juce::File home() const      { return root.getChildFile ("home"); }
        juce::File temporary() const { return root.getChildFile ("tmp"); }
        juce::File caches() const    { return root.getChildFile ("cache"); }
        juce::File state() const     { return root.getChildFile ("state"); }
        juce::File vst3Folder() const { return home().getChildFile ("Library/Audio/Plug-Ins/VST3"); }
        juce::File componentsFolder() const { return home().getChildFile ("Library/Audio/Plug-Ins/Components"); }
        juce::File documentsFolder() const { return home().getChildFile ("Library/Application Support/KORVEL/SOLAR CANYON"); }

    private:
        juce::File root;
        std::vector<std::pair<std::string, std::optional<std::string>>> previousValues;

        void pointAt (const char* variable, const juce::File& folder);
    };

    // Unsets every XDG_* variable of the process, so that a test outside a throwaway home finds none of the
    // developer's folders through them.
    void clearXdgVariables();

    // While one lives, every new thread of this process fails to start, as when the system is out of
    // threads.
    struct ThreadsRefused
    {
        ThreadsRefused();
        ~ThreadsRefused();
    };

    // While one lives, the first call of one C library function (renameat2, chmod, fchmod or fsync) whose
    // path holds the given text (or ends with it, when the text ends with "$") fails with EIO; for fchmod
    // and fsync the path is the one its descriptor was opened with. The test fails when no such call was
    // made, since the case then proves nothing.
    struct FailingCall
    {
        FailingCall (const char* name, const std::string& pathPart);
        ~FailingCall();

    private:
        std::string name;
    };

    // Every file below a folder (symbolic links not followed), by relative path, with its contents.
    using Tree = std::map<juce::String, juce::String>;
    Tree readTree (const juce::File& folder);

    // The relative paths of every file and folder below a folder.
    juce::StringArray listTree (const juce::File& folder);

    void writeFile (const juce::File& file, const juce::String& contents);

    juce::String sha256Of (const juce::String& text);

    // The failure an engine operation ended with, or nothing when it succeeded, to compare with the one a
    // case expects.
    template <typename Value, typename Failure>
    std::optional<Failure> failureOf (const nativeInstaller::Fallible<Value, Failure>& result)
    {
        return result ? std::nullopt : std::optional<Failure> (result.failure());
    }
}
