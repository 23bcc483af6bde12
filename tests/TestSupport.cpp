/*
 * Gives the tests a throwaway environment, failures on demand and helpers for reading and writing
 * files. The functions declared extern "C" take the place of the C library's: each asks whether it
 * should fail now and otherwise passes the call on to the real one. FailingCall and ThreadsRefused
 * switch those failures through state shared by the whole process, so one of each at a time is the
 * rule. ThrowawayHome redirects the environment variables for its life and then restores them.
 */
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
    // Not atomic itself: it is written before failingCallName is set, and read only after a name
    // has been seen there.
    std::string failingCallPath;

    // True once, for the first call that the rule names; the rule is spent then.
    bool failsNow (const char* name, const std::string& path)
    {
        const auto* expected = failingCallName.load();

        if (expected == nullptr || std::strcmp (name, expected) != 0)
            return false;

        // With "VST3$" the path "/a/VST3" matches and "/a/VST3/x" does not; with "VST3" both do.
        const auto atEnd = ! failingCallPath.empty() && failingCallPath.back() == '$';
        const auto part = atEnd ? failingCallPath.substr (0, failingCallPath.size() - 1) : failingCallPath;
        // The sizes are compared first, as the unsigned subtraction would wrap for a path shorter
        // than the text.
        const auto found = atEnd ? path.size() >= part.size() && path.compare (path.size() - part.size(), part.size(), part) == 0
                                 : path.find (part) != std::string::npos;

        if (! found)
            return false;

        // When two threads match at once, the exchange lets only one of them fail.
        return failingCallName.compare_exchange_strong (expected, nullptr);
    }

    // Gives an empty text when the link cannot be read. readlink adds no closing zero, so the
    // length sets the end.
    std::string pathOfDescriptor (int descriptor)
    {
        char target[4096];
        const auto length = readlink (("/proc/self/fd/" + std::to_string (descriptor)).c_str(), target, sizeof (target));
        return length > 0 ? std::string (target, (size_t) length) : std::string();
    }

    template <typename Function>
    Function* nextSymbol (const char* name)
    {
        // RTLD_NEXT looks past this program's own definition; finding that one again would make
        // the function call itself without end.
        return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
    }
}

// Interposed on the C library's calls that the transaction makes, for FailingCall.
extern "C" int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    // Looked up once, on the first call, and kept.
    static const auto real = nextSymbol<int (int, const char*, int, const char*, unsigned int)> ("renameat2");

    // A name relative to a held folder is matched as the path it stands for.
    const auto fromPath = fromFolder == AT_FDCWD || from[0] == '/' ? std::string (from) : pathOfDescriptor (fromFolder) + "/" + from;

    // Only the source path is matched, not the target. The comma expression sets errno and then
    // returns -1, as a failed system call does.
    if (failsNow ("renameat2", fromPath))
        return errno = EIO, -1;

    return real (fromFolder, from, toFolder, to, flags);
}

extern "C" int chmod (const char* path, mode_t mode)
{
    static const auto real = nextSymbol<int (const char*, mode_t)> ("chmod");

    // The path is matched as the caller wrote it, so a relative one is not completed.
    if (failsNow ("chmod", path))
        return errno = EIO, -1;

    return real (path, mode);
}

extern "C" int fchmod (int descriptor, mode_t mode)
{
    static const auto real = nextSymbol<int (int, mode_t)> ("fchmod");

    // A descriptor carries no name, so the path is read back from /proc.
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

    // pthread functions return the error itself and not -1 with errno; std::thread turns it into a
    // std::system_error.
    if (threadsRefused)
        return EAGAIN;

    return realCreate (thread, attributes, body, argument);
}

namespace testSupport
{
    ThreadsRefused::ThreadsRefused()  { threadsRefused = true; }
    // A flag and not a count: the first object to end lets threads start again.
    ThreadsRefused::~ThreadsRefused() { threadsRefused = false; }

    FailingCall::FailingCall (const char* callName, const std::string& pathPart) : name (callName)
    {
        // The path goes first: once the name is set, a call on another thread may already read it.
        failingCallPath = pathPart;
        failingCallName = callName;
    }

    FailingCall::~FailingCall()
    {
        // A name still there means that no call matched. The test then fails, as it did not
        // exercise the failure it was written for.
        if (failingCallName.exchange (nullptr) != nullptr)
            ADD_FAILURE() << "no " << name << " call on a path holding \"" << failingCallPath << "\" was made to fail";
    }

    // createTempFile only picks an unused name, and does so before TMPDIR is redirected. Making
    // the home folder creates the root as well.
    ThrowawayHome::ThrowawayHome() : root (juce::File::createTempFile ("home"))
    {
        home().createDirectory();
        temporary().createDirectory();
        pointAt ("HOME", home());
        pointAt ("TMPDIR", temporary());
        // The XDG folders are only named here, not created.
        pointAt ("XDG_CACHE_HOME", caches());
        pointAt ("XDG_STATE_HOME", state());
        pointAt ("XDG_CONFIG_HOME", root.getChildFile ("config"));
        pointAt ("XDG_DATA_HOME", root.getChildFile ("data"));
        pointAt ("XDG_RUNTIME_DIR", root.getChildFile ("runtime"));
    }

    ThrowawayHome::~ThrowawayHome()
    {
        for (const auto& [variable, value] : previousValues)
        {
            // An empty optional means that the variable was not set, so it is removed.
            if (value)
                setenv (variable.c_str(), value->c_str(), 1);
            else
                unsetenv (variable.c_str());
        }

        root.deleteRecursively();
    }

    void ThrowawayHome::pointAt (const char* variable, const juce::File& folder)
    {
        const auto* value = std::getenv (variable);
        // The old value is copied before setenv replaces it.
        previousValues.emplace_back (variable, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
        setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }

    void clearXdgVariables()
    {
        // Names are collected first, because unsetenv changes the list that environ points to and
        // a walk over it could skip entries.
        std::vector<std::string> names;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string assignment (*entry);

            if (assignment.rfind ("XDG_", 0) == 0)
                names.push_back (assignment.substr (0, assignment.find ('=')));
        }

        for (const auto& name : names)
            unsetenv (name.c_str());
    }

    // Holds files only, so an empty folder does not show; listTree lists folders too. Symbolic
    // links are not followed.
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

        // The order of a directory walk depends on the file system, so the paths are sorted, with
        // case counting, to be comparable.
        paths.sort (false);
        return paths;
    }

    void writeFile (const juce::File& file, const juce::String& contents)
    {
        file.getParentDirectory().createDirectory();
        // Written as UTF-8 without a byte order mark, and with every line end as "\n".
        file.replaceWithText (contents, false, false, "\n");
    }

    juce::String sha256Of (const juce::String& text)
    {
        // Hashes the UTF-8 bytes without the closing zero, so it equals the hash of a file with
        // just this text.
        return juce::SHA256 (text.toUTF8()).toHexString();
    }
}
