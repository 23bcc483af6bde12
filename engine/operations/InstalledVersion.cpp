/*
 * Finds which version stands in a VST3 folder and orders two versions. The record is asked first,
 * and the bundle's property list is parsed only when no record names the folder. An empty text
 * means unknown throughout.
 */
#include "engine/operations/InstalledVersion.h"

#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"

namespace nativeInstaller
{
    namespace
    {
        // The text of the <string> that follows a <key> in a property list's top dictionary.
        juce::String propertyListString (const juce::File& propertyList, const juce::String& key)
        {
            // A list of exactly 1048576 bytes is still parsed. A missing file has size 0, passes
            // here and ends as a null document below.
            if (propertyList.getSize() > 1024 * 1024)
                return {};

            const auto document = juce::parseXML (propertyList);
            const auto* dictionary = document != nullptr ? document->getChildByName ("dict") : nullptr;

            if (dictionary == nullptr)
                return {};

            // Keys and values are siblings in the dictionary, so a value is the element right
            // after its key. Nested dictionaries are not searched.
            for (auto* child = dictionary->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                if (child->hasTagName ("key") && child->getAllSubText() == key)
                    if (auto* value = child->getNextElement(); value != nullptr && value->hasTagName ("string"))
                        return value->getAllSubText().trim();

            return {};
        }
    }

    juce::String installedVersion (const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        // A matching record settles the answer, even if its version is empty.
        if (const auto record = readRecord(); record.record && record.record->vst3Folder == vst3Folder)
            return record.record->version;

        const auto bundle = payloadLayout::destinationOf (payloadLayout::items[0], vst3Folder, homeFolder);
        return propertyListString (bundle.getChildFile ("Contents/Info.plist"), "CFBundleShortVersionString");
    }

    bool isBundleInstalled (const juce::File& vst3Folder, const juce::File& homeFolder)
    {
        const auto bundle = payloadLayout::destinationOf (payloadLayout::items[0], vst3Folder, homeFolder);
        return bundle.getChildFile ("Contents/Info.plist").existsAsFile();
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        const auto numbersOf = [] (const juce::String& version) { return juce::StringArray::fromTokens (version, ".", {}); };
        const auto first = numbersOf (a), second = numbersOf (b);

        // Past its end a StringArray gives an empty string, which reads as 0: "1.2" against
        // "1.2.1" gives 0 - 1 = -1, and "1.2" equals "1.2.0".
        for (int i = 0; i < juce::jmax (first.size(), second.size()); ++i)
            if (const auto difference = first[i].getIntValue() - second[i].getIntValue(); difference != 0)
                return difference;

        return 0;
    }
}
