#pragma once

#include "engine/transaction/InstallationRecord.h"

#include <juce_core/juce_core.h>

// What is installed for a VST3 folder, as the disk and the record tell it, and how versions compare.
namespace nativeInstaller
{
    // Where the VST3 bundle is installed in this VST3 folder.
    juce::File installedBundle (const juce::File& vst3Folder, const juce::File& homeFolder);

    // The version installed for this VST3 folder, as the disk has it: the CFBundleShortVersionString of
    // the VST3 bundle's Contents/Info.plist (XML or binary), else, when the bundle is there but cannot
    // tell, the record's for this folder; empty when the bundle is gone or neither tells.
    juce::String installedVersion (const juce::File& vst3Folder, const juce::File& homeFolder, const RecordReading& record);

    // True when the VST3 bundle stands in this folder as an installation leaves it, with its
    // Contents/Info.plist and its executable: a folder of its name that holds only what a removal kept,
    // a changed Info.plist say, is no installation.
    bool isBundleInstalled (const juce::File& vst3Folder, const juce::File& homeFolder);

    // True when the record is one of an installation into this VST3 folder: it names the folder by this
    // text, or by another that leads to the same folder on the disk (through a link, say).
    bool recordNamesFolder (const RecordReading& reading, const juce::File& vst3Folder);

    // Compares dotted versions number by number ("1.0.15" is newer than "1.0.8"): below zero when a is
    // older, zero when they are the same, above zero when a is newer. A missing number counts as 0.
    int compareVersions (const juce::String& a, const juce::String& b);
}
