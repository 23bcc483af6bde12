#include "TestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
    std::atomic<bool> threadsRefused { false };
}

// Interposed on the C library's call, through which std::thread and JUCE start their threads.
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*body) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto realCreate = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));

    if (threadsRefused)
        return EAGAIN;

    return realCreate (thread, attributes, body, argument);
}

namespace testSupport
{
    ThreadsRefused::ThreadsRefused()  { threadsRefused = true; }
    ThreadsRefused::~ThreadsRefused() { threadsRefused = false; }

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
