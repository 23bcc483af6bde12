/* An LD_PRELOAD library, loaded before FaultShim.c's, for the faults that one failing call cannot make:
   a rollback that meets a second fault, a move that keeps failing however often it is tried, and an
   allocation that fails in the middle of an installation.

   FAULT_SECOND_AT       once the file named by FAULT_REPORT exists (a shim writes it when it makes its first
                         fault), the rename, unlink, rmdir, remove, fsync or fdatasync with this 1-based
                         number among those made from then on fails with EIO; only calls on a path holding
                         FAULT_SECOND_PATH count, and every fsync and fdatasync does
   FAULT_REFUSE_MOVE_FROM every rename whose source path holds this text fails with EBUSY
   FAULT_REFUSE_MOVE_TIMES with FAULT_REFUSE_MOVE_FROM, only the first this many such renames fail; every
                         later one is made, as when whatever held the item lets it go
   FAULT_REFUSE_AFTER_FIRST once the file named by FAULT_REPORT exists, every rename whose source path,
                         and every unlink, rmdir and unlinkat whose path, holds this text fails with
                         EBUSY, however often it is tried: nothing there can be moved out or deleted
   FAULT_THROW_AFTER_MOVE_TO once a rename whose target path holds this text has succeeded, the next
                         allocation by operator new on that thread throws std::bad_alloc, once
   FAULT_REPORT          every fault this shim makes is appended to this file, as FaultShim.c reports its
                         own: the fault ("second", "refused" or "threw"; "refused" for both refusals), then the call as a log line,
                         numbered 0 and with "-" for its site, since this shim counts no calls; a throw
                         names "new" and the target of the move after which it came */

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

namespace
{
    std::atomic<long> secondCalls { 0 };
    std::atomic<long> refusedMoves { 0 };
    std::atomic<bool> allocationFailed { false };
    thread_local bool allocationArmed = false;
    thread_local char armedAfterMoveTo[4096];
    thread_local bool insideShim = false;

    const char* setting (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr && *value != '\0' ? value : nullptr;
    }

    bool holds (const char* path, const char* settingName)
    {
        const char* text = setting (settingName);
        return text != nullptr && path != nullptr && std::strstr (path, text) != nullptr;
    }

    template <typename Function>
    Function* next (const char* name)
    {
        return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
    }

    void report (const char* fault, const char* op, const char* path, const char* secondPath)
    {
        const char* file = setting ("FAULT_REPORT");

        if (file == nullptr)
            return;

        if (auto* stream = std::fopen (file, "a"))
        {
            std::fprintf (stream, "%s\t0\t%s\t-\t%s\t%s\n", fault, op, path != nullptr ? path : "",
                          secondPath != nullptr ? secondPath : "");
            std::fclose (stream);
        }
    }

    // True when this call is the second fault. Calls are counted only once the first fault was made.
    bool secondFaultHere (const char* op, const char* path, const char* secondPath, bool anyPath)
    {
        const char* at = setting ("FAULT_SECOND_AT");
        const char* firstReport = setting ("FAULT_REPORT");

        if (insideShim || at == nullptr || firstReport == nullptr)
            return false;

        insideShim = true;
        const auto counts = (anyPath || holds (path, "FAULT_SECOND_PATH")) && ::access (firstReport, F_OK) == 0;
        const auto fails = counts && secondCalls.fetch_add (1) + 1 == std::atol (at);

        if (fails)
            report ("second", op, path, secondPath);

        insideShim = false;
        return fails;
    }

    int failWith (int error)
    {
        errno = error;
        return -1;
    }

    // True when this call on the path is refused because an earlier fault was made.
    bool refusedAfterFirst (const char* op, const char* path, const char* secondPath)
    {
        const char* firstReport = setting ("FAULT_REPORT");

        if (insideShim || firstReport == nullptr || ! holds (path, "FAULT_REFUSE_AFTER_FIRST"))
            return false;

        insideShim = true;
        const auto refused = ::access (firstReport, F_OK) == 0;

        if (refused)
            report ("refused", op, path, secondPath);

        insideShim = false;
        return refused;
    }

    // True while the renames from FAULT_REFUSE_MOVE_FROM are still to be refused.
    bool refusesMoreMoves()
    {
        const char* times = setting ("FAULT_REFUSE_MOVE_TIMES");
        return times == nullptr || refusedMoves.fetch_add (1) < std::atol (times);
    }

    // The error a rename fails with here; 0 when it is passed on.
    int renameError (const char* from, const char* to)
    {
        if (holds (from, "FAULT_REFUSE_MOVE_FROM") && refusesMoreMoves())
        {
            report ("refused", "rename", from, to);
            return EBUSY;
        }

        if (refusedAfterFirst ("rename", from, to))
            return EBUSY;

        return secondFaultHere ("rename", from, to, false) ? EIO : 0;
    }

    // The path of an entry named relative to an open folder, as /proc tells the folder's.
    std::string pathAt (int folder, const char* name)
    {
        if (name[0] == '/' || folder == AT_FDCWD)
            return name;

        char link[64], target[4096];
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", folder);
        const auto length = ::readlink (link, target, sizeof (target) - 1);
        return length < 0 ? std::string (name) : std::string (target, (size_t) length) + "/" + name;
    }

    int afterRename (int result, const char* to)
    {
        if (result == 0 && holds (to, "FAULT_THROW_AFTER_MOVE_TO") && ! allocationFailed.load())
        {
            std::snprintf (armedAfterMoveTo, sizeof (armedAfterMoveTo), "%s", to);
            allocationArmed = true;
        }

        return result;
    }

    void* allocate (std::size_t size)
    {
        if (allocationArmed && ! allocationFailed.exchange (true))
        {
            allocationArmed = false;
            report ("threw", "new", armedAfterMoveTo, nullptr);
            throw std::bad_alloc();
        }

        if (auto* memory = std::malloc (size == 0 ? 1 : size))
            return memory;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)   { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }

// A name given relative to an open folder counts as the path it stands for.
extern "C"
{
    int rename (const char* from, const char* to)
    {
        static auto* real = next<int (const char*, const char*)> ("rename");
        const auto error = renameError (from, to);
        return error != 0 ? failWith (error) : afterRename (real (from, to), to);
    }

    int renameat (int fromFolder, const char* from, int toFolder, const char* to)
    {
        static auto* real = next<int (int, const char*, int, const char*)> ("renameat");
        const auto fromPath = pathAt (fromFolder, from), toPath = pathAt (toFolder, to);
        const auto error = renameError (fromPath.c_str(), toPath.c_str());
        return error != 0 ? failWith (error) : afterRename (real (fromFolder, from, toFolder, to), toPath.c_str());
    }

    int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
    {
        static auto* real = next<int (int, const char*, int, const char*, unsigned int)> ("renameat2");
        const auto fromPath = pathAt (fromFolder, from), toPath = pathAt (toFolder, to);
        const auto error = renameError (fromPath.c_str(), toPath.c_str());
        return error != 0 ? failWith (error) : afterRename (real (fromFolder, from, toFolder, to, flags), toPath.c_str());
    }

    int unlink (const char* path)
    {
        static auto* real = next<int (const char*)> ("unlink");

        if (refusedAfterFirst ("unlink", path, nullptr))
            return failWith (EBUSY);

        return secondFaultHere ("unlink", path, nullptr, false) ? failWith (EIO) : real (path);
    }

    int rmdir (const char* path)
    {
        static auto* real = next<int (const char*)> ("rmdir");

        if (refusedAfterFirst ("rmdir", path, nullptr))
            return failWith (EBUSY);

        return secondFaultHere ("rmdir", path, nullptr, false) ? failWith (EIO) : real (path);
    }

    int unlinkat (int folder, const char* name, int flags)
    {
        static auto* real = next<int (int, const char*, int)> ("unlinkat");

        if (setting ("FAULT_REFUSE_AFTER_FIRST") != nullptr
            && refusedAfterFirst ("unlink", pathAt (folder, name).c_str(), nullptr))
            return failWith (EBUSY);

        return real (folder, name, flags);
    }

    int remove (const char* path)
    {
        static auto* real = next<int (const char*)> ("remove");
        return secondFaultHere ("remove", path, nullptr, false) ? failWith (EIO) : real (path);
    }

    int fsync (int fd)
    {
        static auto* real = next<int (int)> ("fsync");
        return secondFaultHere ("fsync", "", nullptr, true) ? failWith (EIO) : real (fd);
    }

    int fdatasync (int fd)
    {
        static auto* real = next<int (int)> ("fdatasync");
        return secondFaultHere ("fdatasync", "", nullptr, true) ? failWith (EIO) : real (fd);
    }
}
