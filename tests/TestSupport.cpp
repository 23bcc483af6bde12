#include "TestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>

namespace testSupport
{
    namespace
    {
        juce::String environmentValue (const char* name)
        {
            auto* value = std::getenv (name);
            return value != nullptr ? juce::String (value) : juce::String();
        }

        void restoreEnvironment (const char* name, const juce::String& value)
        {
            if (value.isEmpty())
                unsetenv (name);
            else
                setenv (name, value.toRawUTF8(), 1);
        }
    }

    ThrowawayHome::ThrowawayHome()
        : root (juce::File::createTempFile ("home")),
          previousHome (environmentValue ("HOME")),
          previousTemporary (environmentValue ("TMPDIR"))
    {
        home().createDirectory();
        temporary().createDirectory();
        setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", temporary().getFullPathName().toRawUTF8(), 1);
    }

    ThrowawayHome::~ThrowawayHome()
    {
        restoreEnvironment ("HOME", previousHome);
        restoreEnvironment ("TMPDIR", previousTemporary);
        root.deleteRecursively();
    }

    Tree readTree (const juce::File& folder)
    {
        Tree tree;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                 juce::File::FollowSymlinks::no))
            tree[entry.getFile().getRelativePathFrom (folder)] = entry.getFile().loadFileAsString();

        return tree;
    }

    juce::StringArray listTree (const juce::File& folder)
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                                 juce::File::FollowSymlinks::no))
            paths.add (entry.getFile().getRelativePathFrom (folder));

        paths.sort (false);
        return paths;
    }

    void writeFile (const juce::File& file, const juce::String& contents)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (contents, false, false, "\n");
    }

    juce::String sha256Of (const juce::String& text)
    {
        return juce::SHA256 (text.toUTF8()).toHexString();
    }
}
