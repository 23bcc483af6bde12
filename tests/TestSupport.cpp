#include "TestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::atomic<bool> threadsRefused { false };

    // The one system call that a FailingCall makes fail: its name, and a text that its path holds, or ends
    // with when the text ends with "$".
    std::atomic<const char*> failingCallName { nullptr };
    std::string failingCallPath;

    // True once, for the first call that the rule names; the rule is spent then.
    bool failsNow (const char* name, const std::string& path)
    {
        const auto* expected = failingCallName.load();

        if (expected == nullptr || std::strcmp (name, expected) != 0)
            return false;

        const auto atEnd = ! failingCallPath.empty() && failingCallPath.back() == '$';
        const auto part = atEnd ? failingCallPath.substr (0, failingCallPath.size() - 1) : failingCallPath;
        const auto found = atEnd ? path.size() >= part.size() && path.compare (path.size() - part.size(), part.size(), part) == 0
                                 : path.find (part) != std::string::npos;

        if (! found)
            return false;

        return failingCallName.compare_exchange_strong (expected, nullptr);
    }

    std::string pathOfDescriptor (int descriptor)
    {
        char target[4096];
        const auto length = readlink (("/proc/self/fd/" + std::to_string (descriptor)).c_str(), target, sizeof (target));
        return length > 0 ? std::string (target, (size_t) length) : std::string();
    }

    template <typename Function>
    Function* nextSymbol (const char* name)
    {
        return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
    }
}

// Interposed on the C library's calls that the transaction makes, for FailingCall.
extern "C" int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static const auto real = nextSymbol<int (int, const char*, int, const char*, unsigned int)> ("renameat2");

    // A name relative to a held folder is matched as the path it stands for.
    const auto fromPath = fromFolder == AT_FDCWD || from[0] == '/' ? std::string (from) : pathOfDescriptor (fromFolder) + "/" + from;

    if (failsNow ("renameat2", fromPath))
        return errno = EIO, -1;

    return real (fromFolder, from, toFolder, to, flags);
}

extern "C" int chmod (const char* path, mode_t mode)
{
    static const auto real = nextSymbol<int (const char*, mode_t)> ("chmod");

    if (failsNow ("chmod", path))
        return errno = EIO, -1;

    return real (path, mode);
}

extern "C" int fchmod (int descriptor, mode_t mode)
{
    static const auto real = nextSymbol<int (int, mode_t)> ("fchmod");

    if (failsNow ("fchmod", pathOfDescriptor (descriptor)))
        return errno = EIO, -1;

    return real (descriptor, mode);
}

extern "C" int fsync (int descriptor)
{
    static const auto real = nextSymbol<int (int)> ("fsync");

    if (failsNow ("fsync", pathOfDescriptor (descriptor)))
        return errno = EIO, -1;

    return real (descriptor);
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

    FailingCall::FailingCall (const char* callName, const std::string& pathPart) : name (callName)
    {
        failingCallPath = pathPart;
        failingCallName = callName;
    }

    FailingCall::~FailingCall()
    {
        if (failingCallName.exchange (nullptr) != nullptr)
            ADD_FAILURE() << "no " << name << " call on a path holding \"" << failingCallPath << "\" was made to fail";
    }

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
          previousTemporary (environmentValue ("TMPDIR")),
          previousCaches (environmentValue ("XDG_CACHE_HOME")),
          previousState (environmentValue ("XDG_STATE_HOME"))
    {
        home().createDirectory();
        temporary().createDirectory();
        setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", temporary().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", caches().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_STATE_HOME", state().getFullPathName().toRawUTF8(), 1);
    }

    ThrowawayHome::~ThrowawayHome()
    {
        restoreEnvironment ("HOME", previousHome);
        restoreEnvironment ("TMPDIR", previousTemporary);
        restoreEnvironment ("XDG_CACHE_HOME", previousCaches);
        restoreEnvironment ("XDG_STATE_HOME", previousState);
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
