#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace testSupport
{
    // A fresh folder that stands in for the user's home and temporary folder while it lives: HOME and
    // TMPDIR point into it, and it is deleted afterwards.
    class ThrowawayHome
    {
    public:
        ThrowawayHome();
        ~ThrowawayHome();

        juce::File home() const      { return root.getChildFile ("home"); }
        juce::File temporary() const { return root.getChildFile ("tmp"); }
        juce::File vst3Folder() const { return home().getChildFile ("Library/Audio/Plug-Ins/VST3"); }
        juce::File componentsFolder() const { return home().getChildFile ("Library/Audio/Plug-Ins/Components"); }
        juce::File documentsFolder() const { return home().getChildFile ("Library/Application Support/KORVEL/SOLAR CANYON"); }

    private:
        juce::File root;
        juce::String previousHome, previousTemporary;
    };

    // While one lives, every new thread of this process fails to start, as when the system is out of
    // threads.
    struct ThreadsRefused
    {
        ThreadsRefused();
        ~ThreadsRefused();
    };

    // Every file below a folder (symbolic links not followed), by relative path, with its contents.
    using Tree = std::map<juce::String, juce::String>;
    Tree readTree (const juce::File& folder);

    // The relative paths of every file and folder below a folder.
    juce::StringArray listTree (const juce::File& folder);

    void writeFile (const juce::File& file, const juce::String& contents);

    juce::String sha256Of (const juce::String& text);
}
