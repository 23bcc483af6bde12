#pragma once

// The record of what an installation placed, which its commit writes and a removal's removes.

#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    struct RecordedFile
    {
        juce::File file;
        juce::int64 size = 0;
        juce::String sha256;
        int mode = 0;
    };

    // What an installation placed, where and when: record.json in the state folder (Journal.h), written
    // as the installation's commit and removed as a removal's. Management tools may read it.
    struct InstallationRecord
    {
        juce::String product;
        juce::String version;             // the payload's
        juce::String installerVersion;
        juce::String time;                // ISO 8601, UTC
        juce::String user;
        juce::String run;                 // the run that installed it, which its journal names
        juce::File vst3Folder;
        juce::Array<juce::File> destinations;   // the four items, in the installation's order
        juce::Array<RecordedFile> files;
    };

    juce::File recordFile();

    struct RecordReading
    {
        std::optional<InstallationRecord> record;
        juce::String problem;             // why a record that is there does not count: damaged, not the user's
    };

    // The record, when there is one that is whole and the user's private file.
    RecordReading readRecord();

    // Replaces the record as one step that a crash cannot tear.
    SystemStep writeRecord (const InstallationRecord& record);

    // Deletes the record durably, and the state folder when that is left empty.
    SystemStep removeRecord();

    juce::String toText (const InstallationRecord& record);
    std::optional<InstallationRecord> recordFromText (const juce::String& text);
}
