/*
 * Tests a path as case-sensitive text: a folder's name with its slash, or exactly the notices
 * name.
 */
#include "PayloadLayout.h"

namespace payloadLayout
{
    bool isAllowedPath (const juce::String& path)
    {
        return path.startsWith (juce::String (vst3Bundle) + "/")
            || path.startsWith (juce::String (instructionsFolder) + "/")
            || path.startsWith (juce::String (componentBundle) + "/")
            || path == noticesFile;
    }
}
