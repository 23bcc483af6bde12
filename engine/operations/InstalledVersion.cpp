/*
 * Finds the version that stands in a VST3 folder, asking the disk before the record, and orders
 * dotted versions. The path of the bundle is worked out in one place, and the checks of the disk
 * start from it. Nothing here takes a lock or reads the record itself: the caller hands in a
 * record already read.
 */
#include "engine/operations/InstalledVersion.h"

#include "engine/files/FileDescriptor.h"
#include "engine/files/PropertyList.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        // Opened without blocking, so that a FIFO in its place cannot hold the run.
        std::optional<juce::MemoryBlock> propertyListAt (const juce::File& file)
        {
            const FileDescriptor descriptor { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };
            return descriptor.isOpen() ? propertyListIn (descriptor.get()) : std::nullopt;
        }

        juce::File infoPropertyListOf (const juce::File& bundle)
        {
            return bundle.getChildFile ("Contents/Info.plist");
        }

        // A missing file, a missing key and a text of blanks all come out empty, which sends
        // installedVersion on to the record.
        juce::String bundleVersion (const juce::File& bundle)
        {
            const auto propertyList = propertyListAt (infoPropertyListOf (bundle));
            const auto version = propertyList ? propertyListString (*propertyList, "CFBundleShortVersionString") : std::nullopt;
            return version ? version->trim() : juce::String();
        }
    }

    // Relies on the VST3 bundle being the first of the payload's items; reordering them would
    // change what every caller looks at.
    juce::File installedBundle (const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        return payloadLayout::destinationOf (payloadLayout::items[0], vst3Folder, homeFolder);
    }

    juce::String installedVersion (const juce::File& vst3Folder, const juce::File& homeFolder, const RecordReading& record)
    {
        const auto bundle = installedBundle (vst3Folder, homeFolder);

        // What stands on the disk decides: a record whose bundle is gone tells of nothing installed.
        if (! bundle.isDirectory())
            return {};

        if (const auto version = bundleVersion (bundle); version.isNotEmpty())
            return version;

        // recordNamesFolder is true only when a record is there, so it must be asked before the
        // record is dereferenced.
        return recordNamesFolder (record, vst3Folder) ? record.record->version : juce::String();
    }

    bool isBundleInstalled (const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        const auto bundle = installedBundle (vst3Folder, homeFolder);
        return infoPropertyListOf (bundle).existsAsFile() && bundle.getChildFile (payloadLayout::items[0].pluginExecutable).existsAsFile();
    }

    bool recordNamesFolder (const RecordReading& reading, const juce::File& vst3Folder)
    {
        if (! reading.record)
            return false;

        // Equal paths settle it without the disk, so a folder that is gone still matches its
        // record.
        if (reading.record->vst3Folder == vst3Folder)
            return true;

        // stat follows links, so two paths to one folder give the same device and inode. Both are
        // compared because inode numbers repeat across volumes. If either path cannot be read, the
        // answer is false.
        struct stat recorded {}, given {};
        return ::stat (reading.record->vst3Folder.getFullPathName().toRawUTF8(), &recorded) == 0
            && ::stat (vst3Folder.getFullPathName().toRawUTF8(), &given) == 0
            && S_ISDIR (given.st_mode) && recorded.st_dev == given.st_dev && recorded.st_ino == given.st_ino;
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        const auto numbersOf = [] (const juce::String& version) { return juce::StringArray::fromTokens (version, ".", {}); };
        const auto first = numbersOf (a), second = numbersOf (b);

        // Runs to the longer list; an index past the end of a StringArray gives an empty string,
        // which reads as 0. So "1.0" equals "1.0.0", and "1.0.15" against "1.0.8" gives 15 - 8 = 7
        // at the third number. The first difference decides.
        for (int i = 0; i < juce::jmax (first.size(), second.size()); ++i)
            if (const auto difference = first[i].getIntValue() - second[i].getIntValue(); difference != 0)
                return difference;

        return 0;
    }
}
