/* An LD_PRELOAD library that makes one chosen file-system call of a process fail, or kills the process
   there, and can log every call it sees, so tests can count the calls of a run and then fail or
   interrupt each one in turn.

   FAULT_OPS     comma-separated operations to watch (default: all): mkdir (mkdirat included), open_write,
                 open_read (openat included for both), write (copy_file_range into a file included), read,
                 rename (renameat and renameat2 included), unlink, rmdir (unlinkat counts as either),
                 chmod (fchmod of a watched file included), symlink, flush (fsync and fdatasync), lock
                 (flock taking a shared or exclusive lock; releasing one is not watched). sync_file_range is not watched: it only
                 starts write-back, and its failure changes nothing.
   FAULT_PATH    only calls on a path containing this text are watched (a read, write, flush or lock is
                 watched when its file or folder was opened through a watched call, and names its path)
   FAULT_AT      the call at this point fails with EIO (ENOSPC for write, ENOLCK for lock); a point is either a number, the
                 watched call with that 1-based number, or a number and a kind of call, tab-separated:
                 "<n>\t<operation>\t<path>\t<second path>", the n-th such call, its paths written as the
                 log writes them normalised (see below). A process whose threads work side by side makes
                 its calls in an order that changes from run to run; the n-th call on one file does not.
   FAULT_KILL_AT the call at this point is not made: the process kills itself with SIGKILL
   FAULT_STOP_AT before the call at this point is made, the process stops itself with SIGSTOP (every
                 thread stops); when it is continued with SIGCONT it makes the call as usual, so a test
                 can look at the file system at that moment, or signal the process there
   FAULT_DELAY_US each watched write (copy_file_range included) waits this many microseconds first, so a
                 test can watch a slowed installation
   FAULT_LOG     each watched call is appended to this file as one line of tab-separated fields:
                 number, operation, call site, path, second path (the target of a rename)
   FAULT_STACKS  when set, each log line gets a sixth field: the frames of the call site
   FAULT_REPORT  every fault the shim makes is appended to this file as the fault ("failed" for
                 FAULT_AT, "killed" for FAULT_KILL_AT, "stopped" for FAULT_STOP_AT), a tab, and the call
                 in the form of a log line, so a test can tell that its fault was made and on which call;
                 a kill or a stop is reported before it happens
   FAULT_SWAP_AT a folder's path, normalised (see below): the first time the process is about to open it
                 as a folder (O_DIRECTORY), the shim renames it aside (its name followed by ".swapped")
                 and puts a symbolic link to FAULT_SWAP_TARGET at its name, as another user racing the
                 process could between its look at the folder and its open; then it makes the call. The
                 swap is appended to FAULT_SWAP_REPORT as "swapped", a tab and the path

   FAULT_ALIAS_FROM and FAULT_ALIAS_TO: a path that begins with the first folder is watched, logged and
                 normalised as if it began with the second, so that a run whose fixed destinations (below
                 /Library) are a run folder's, mounted there, logs its calls as a run in that folder would

   A normalised path has the text of FAULT_PATH replaced by "<root>" and each run of 32 lower-case
   hexadecimal digits (a run's identifiers) by "<id>", so that it names the same file in every run.

   The call site is a hash of the calling stack, each frame taken as its module's file name and its
   offset inside that module, so it is the same in every run of one build and tells apart the places
   that reach one system call (the extraction's writes from the staging copy's, say). */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { maxWatchedFds = 65536, maxFrames = 32, maxLine = 16384 };

static atomic_long callCount;
static atomic_char watchedFds[maxWatchedFds];
static char* fdPaths[maxWatchedFds];

/* Set while the shim itself runs, so the calls that unwinding and logging make are passed through. */
static __thread int insideShim;

/* A call to fail or to stop at: the number-th watched call, or, when op is set, the number-th call of
   that operation on those normalised paths. */
struct Point
{
    long number;
    char* op;
    char* path;
    char* secondPath;
    atomic_long seen;
};

static struct Point failPoint, killPoint, stopPoint;

static const char* setting (const char* name)
{
    const char* value = getenv (name);
    return value != NULL && *value != '\0' ? value : NULL;
}

static void* nextSymbol (const char* name)
{
    return dlsym (RTLD_NEXT, name);
}

/* The next tab-separated field of text, copied; text moves past it. */
static char* nextField (const char** text)
{
    const char* end = strchr (*text, '\t');
    size_t length = end != NULL ? (size_t) (end - *text) : strlen (*text);
    char* field = strndup (*text, length);
    *text += end != NULL ? length + 1 : length;
    return field;
}

static void readPoint (struct Point* point, const char* name)
{
    const char* text = setting (name);

    if (text == NULL)
        return;

    char* end;
    point->number = strtol (text, &end, 10);

    if (*end != '\t')
        return;

    text = end + 1;
    point->op = nextField (&text);
    point->path = nextField (&text);
    point->secondPath = nextField (&text);
}

/* The first unwinding loads the unwinder library, which opens files: done here, before any call counts.
   The points are read here too, once, before any thread but the first runs. */
__attribute__ ((constructor)) static void initialise (void)
{
    void* frames[2];
    insideShim = 1;
    backtrace (frames, 2);
    insideShim = 0;

    readPoint (&failPoint, "FAULT_AT");
    readPoint (&killPoint, "FAULT_KILL_AT");
    readPoint (&stopPoint, "FAULT_STOP_AT");
}

static int watchesOperation (const char* op)
{
    const char* ops = setting ("FAULT_OPS");

    if (ops == NULL)
        return 1;

    size_t length = strlen (op);

    for (const char* p = ops; (p = strstr (p, op)) != NULL; p += length)
        if ((p == ops || p[-1] == ',') && (p[length] == ',' || p[length] == '\0'))
            return 1;

    return 0;
}

/* The path as FAULT_ALIAS_FROM and FAULT_ALIAS_TO have it seen: in result when it is aliased. */
static const char* seenAs (const char* path, char* result, size_t resultSize)
{
    const char* from = setting ("FAULT_ALIAS_FROM");
    const char* to = setting ("FAULT_ALIAS_TO");
    size_t length = from != NULL ? strlen (from) : 0;

    if (path == NULL || to == NULL || length == 0 || strncmp (path, from, length) != 0
        || (path[length] != '/' && path[length] != '\0'))
        return path;

    snprintf (result, resultSize, "%s%s", to, path + length);
    return result;
}

static int watchesPath (const char* givenPath)
{
    char aliased[maxLine / 2];
    const char* path = seenAs (givenPath, aliased, sizeof aliased);
    const char* filter = setting ("FAULT_PATH");
    return filter == NULL || (path != NULL && strstr (path, filter) != NULL);
}

static int isHexRun (const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (! ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return 0;

    return 1;
}

static void normalise (const char* givenPath, char* result, size_t resultSize)
{
    char aliased[maxLine / 2];
    const char* path = seenAs (givenPath, aliased, sizeof aliased);
    const char* root = setting ("FAULT_PATH");
    size_t rootLength = root != NULL ? strlen (root) : 0;
    size_t used = 0;

    for (const char* p = path != NULL ? path : ""; *p != '\0' && used + 8 < resultSize;)
    {
        const char* replacement = NULL;

        if (rootLength > 0 && strncmp (p, root, rootLength) == 0)
        {
            replacement = "<root>";
            p += rootLength;
        }
        else if (strnlen (p, 32) == 32 && isHexRun (p, 32))
        {
            replacement = "<id>";
            p += 32;
        }

        if (replacement != NULL)
            used += (size_t) snprintf (result + used, resultSize - used, "%s", replacement);
        else
            result[used++] = *p++;
    }

    result[used] = '\0';
}

static int samePath (const char* expected, const char* path)
{
    char normalised[maxLine / 2];
    normalise (path, normalised, sizeof normalised);
    return strcmp (expected, normalised) == 0;
}

/* True when the call with this number, of this operation on these paths, is the point's call. */
static int reachesPoint (struct Point* point, long number, const char* op, const char* path, const char* secondPath)
{
    if (point->op == NULL)
        return point->number == number;

    return strcmp (point->op, op) == 0 && samePath (point->path, path) && samePath (point->secondPath, secondPath)
        && atomic_fetch_add (&point->seen, 1) + 1 == point->number;
}

static uint64_t hashBytes (uint64_t hash, const void* data, size_t size)
{
    const unsigned char* bytes = data;

    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211u;

    return hash;
}

/* Describes the caller's stack: returns its hash and, when frameText is given, writes the frames there. */
static uint64_t callSite (char* frameText, size_t frameTextSize)
{
    void* frames[maxFrames];
    int count = backtrace (frames, maxFrames);
    uint64_t hash = 14695981039346656037u;
    size_t used = 0;

    Dl_info shim;
    dladdr ((void*) callSite, &shim);

    for (int i = 0; i < count; ++i)
    {
        Dl_info info;
        const char* module = "?";
        uintptr_t offset = (uintptr_t) frames[i];

        int found = dladdr (frames[i], &info) != 0;

        if (found && info.dli_fbase == shim.dli_fbase)
            continue;

        if (found && info.dli_fname != NULL)
        {
            const char* slash = strrchr (info.dli_fname, '/');
            module = slash != NULL ? slash + 1 : info.dli_fname;
            offset -= (uintptr_t) info.dli_fbase;
        }

        hash = hashBytes (hashBytes (hash, module, strlen (module)), &offset, sizeof offset);

        if (frameText != NULL && used < frameTextSize)
        {
            int length = snprintf (frameText + used, frameTextSize - used, "%s%s+0x%lx",
                                   used > 0 ? " " : "", module, (unsigned long) offset);
            used += length > 0 ? (size_t) length : 0;
        }
    }

    return hash;
}

/* Appends the call to the file as a log line, after the fault's name and a tab when there is a fault. */
static void logCall (const char* logFile, const char* fault, long number, const char* op, const char* givenPath,
                     const char* givenSecondPath)
{
    if (logFile == NULL)
        return;

    char aliased[maxLine / 2], secondAliased[maxLine / 2];
    const char* path = seenAs (givenPath, aliased, sizeof aliased);
    const char* secondPath = seenAs (givenSecondPath, secondAliased, sizeof secondAliased);

    char frames[maxLine / 2];
    int withFrames = setting ("FAULT_STACKS") != NULL;
    frames[0] = '\0';
    uint64_t site = callSite (withFrames ? frames : NULL, sizeof frames);

    char line[maxLine];
    int length = snprintf (line, sizeof line, "%s%s%ld\t%s\t%016llx\t%s\t%s%s%s\n", fault != NULL ? fault : "",
                           fault != NULL ? "\t" : "", number, op, (unsigned long long) site, path != NULL ? path : "",
                           secondPath != NULL ? secondPath : "", withFrames ? "\t" : "", frames);

    if (length <= 0)
        return;

    /* The shim's own calls pass through its wrappers unwatched. */
    int fd = open (logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    write (fd, line, (size_t) (length < (int) sizeof line ? length : (int) sizeof line - 1));
    close (fd);
}

/* Numbering, counting at the points and logging go one call at a time, so that the log's order, the calls'
   numbers and the n-th call of a kind agree even when threads open one folder side by side. */
static pthread_mutex_t countingLock = PTHREAD_MUTEX_INITIALIZER;

/* Counts a call that is watched; returns true when this is the one that must fail. */
static int countedCallFails (const char* op, const char* path, const char* secondPath)
{
    pthread_mutex_lock (&countingLock);
    long number = atomic_fetch_add (&callCount, 1) + 1;

    insideShim = 1;
    int kills = reachesPoint (&killPoint, number, op, path, secondPath);
    int stops = reachesPoint (&stopPoint, number, op, path, secondPath);
    int fails = reachesPoint (&failPoint, number, op, path, secondPath);
    logCall (setting ("FAULT_LOG"), NULL, number, op, path, secondPath);

    const char* report = setting ("FAULT_REPORT");

    if (fails)
        logCall (report, "failed", number, op, path, secondPath);

    if (kills)
        logCall (report, "killed", number, op, path, secondPath);

    if (stops)
        logCall (report, "stopped", number, op, path, secondPath);

    insideShim = 0;
    pthread_mutex_unlock (&countingLock);

    if (kills)
        raise (SIGKILL);

    if (stops)
        raise (SIGSTOP);

    return fails;
}

static int shouldFail (const char* op, const char* path, const char* secondPath)
{
    return ! insideShim && watchesOperation (op) && watchesPath (path)
        && countedCallFails (op, path, secondPath);
}

static void rememberFd (int fd, const char* path, int watched)
{
    if (fd < 0 || fd >= maxWatchedFds)
        return;

    free (fdPaths[fd]);
    /* Every descriptor's path is kept, so that a path given relative to a folder's descriptor can be
       written out whether or not the folder itself is watched. */
    fdPaths[fd] = path != NULL ? strdup (path) : NULL;
    atomic_store (&watchedFds[fd], (char) watched);
}

static atomic_int swapDone;

static void swapBeforeOpen (const char* path, int flags)
{
    const char* wanted = setting ("FAULT_SWAP_AT");
    const char* target = setting ("FAULT_SWAP_TARGET");

    if (wanted == NULL || target == NULL || path == NULL || (flags & O_DIRECTORY) == 0 || insideShim
        || ! samePath (wanted, path) || atomic_exchange (&swapDone, 1))
        return;

    insideShim = 1;
    char aside[maxLine / 2];
    snprintf (aside, sizeof aside, "%s.swapped", path);

    if (rename (path, aside) == 0 && symlink (target, path) == 0 && setting ("FAULT_SWAP_REPORT") != NULL)
    {
        int fd = open (setting ("FAULT_SWAP_REPORT"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            dprintf (fd, "swapped\t%s\n", path);
            close (fd);
        }
    }

    insideShim = 0;
}

static int isWriteMode (int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

static int failsOpen (const char* path, int flags)
{
    if (! shouldFail (isWriteMode (flags) ? "open_write" : "open_read", path, NULL))
        return 0;

    errno = EIO;
    return 1;
}

/* A file opened through a watched path has its reads and writes watched too. */
static int watchedForTransfers (const char* path)
{
    return ! insideShim && watchesPath (path);
}

/* The pause FAULT_DELAY_US asks for before a watched write. */
static void delayWrite (int fd)
{
    const char* delay = setting ("FAULT_DELAY_US");

    if (delay != NULL && fd >= 0 && fd < maxWatchedFds && ! insideShim && atomic_load (&watchedFds[fd]))
        usleep ((useconds_t) atol (delay));
}

static int failsTransfer (int fd, const char* op)
{
    return fd >= 0 && fd < maxWatchedFds && ! insideShim && atomic_load (&watchedFds[fd])
        && watchesOperation (op) && countedCallFails (op, fdPaths[fd], NULL);
}

/* O_TMPFILE holds the bits of O_DIRECTORY, so a folder opened to be read passes no mode. */
static mode_t modeArgument (int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg (args, mode_t) : 0;
}

/* A path given relative to a folder's descriptor, written out from the folder's remembered path when the
   shim knows it, so the log and the points name it as the path of a plain call would. */
static const char* pathAt (int folderFd, const char* path, char* result, size_t resultSize)
{
    if (path == NULL || path[0] == '/' || folderFd == AT_FDCWD || folderFd < 0 || folderFd >= maxWatchedFds
        || fdPaths[folderFd] == NULL)
        return path;

    const char* folder = fdPaths[folderFd];
    snprintf (result, resultSize, "%s%s%s", folder, folder[0] != '\0' && folder[strlen (folder) - 1] == '/' ? "" : "/", path);
    return result;
}

int open (const char* path, int flags, ...)
{
    static __typeof__ (open)* real_open;
    if (real_open == NULL)
        real_open = nextSymbol ("open");
    va_list args;
    va_start (args, flags);
    mode_t mode = modeArgument (flags, args);
    va_end (args);

    swapBeforeOpen (path, flags);

    if (failsOpen (path, flags))
        return -1;

    int fd = real_open (path, flags, mode);
    rememberFd (fd, path, watchedForTransfers (path));
    return fd;
}

int open64 (const char* path, int flags, ...)
{
    static __typeof__ (open64)* real_open64;
    if (real_open64 == NULL)
        real_open64 = nextSymbol ("open64");
    va_list args;
    va_start (args, flags);
    mode_t mode = modeArgument (flags, args);
    va_end (args);

    swapBeforeOpen (path, flags);

    if (failsOpen (path, flags))
        return -1;

    int fd = real_open64 (path, flags, mode);
    rememberFd (fd, path, watchedForTransfers (path));
    return fd;
}

int openat (int folderFd, const char* path, int flags, ...)
{
    static __typeof__ (openat)* real_openat;
    if (real_openat == NULL)
        real_openat = nextSymbol ("openat");
    va_list args;
    va_start (args, flags);
    mode_t mode = modeArgument (flags, args);
    va_end (args);

    char fullPath[maxLine / 2];
    const char* watchedPath = pathAt (folderFd, path, fullPath, sizeof fullPath);

    swapBeforeOpen (watchedPath, flags);

    if (failsOpen (watchedPath, flags))
        return -1;

    int fd = real_openat (folderFd, path, flags, mode);
    rememberFd (fd, watchedPath, watchedForTransfers (watchedPath));
    return fd;
}

int openat64 (int folderFd, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    mode_t mode = modeArgument (flags, args);
    va_end (args);
    return openat (folderFd, path, flags, mode);
}

int close (int fd)
{
    static __typeof__ (close)* real_close;
    if (real_close == NULL)
        real_close = nextSymbol ("close");

    if (! insideShim)
        rememberFd (fd, NULL, 0);

    return real_close (fd);
}

ssize_t write (int fd, const void* buffer, size_t count)
{
    static __typeof__ (write)* real_write;
    if (real_write == NULL)
        real_write = nextSymbol ("write");

    delayWrite (fd);

    if (failsTransfer (fd, "write"))
    {
        errno = ENOSPC;
        return -1;
    }

    return real_write (fd, buffer, count);
}

/* The kernel's own copy between two files counts as a write to the target. */
ssize_t copy_file_range (int from, off_t* fromOffset, int to, off_t* toOffset, size_t count, unsigned int flags)
{
    static __typeof__ (copy_file_range)* real_copy_file_range;
    if (real_copy_file_range == NULL)
        real_copy_file_range = nextSymbol ("copy_file_range");

    delayWrite (to);

    if (failsTransfer (to, "write"))
    {
        errno = ENOSPC;
        return -1;
    }

    return real_copy_file_range (from, fromOffset, to, toOffset, count, flags);
}

ssize_t read (int fd, void* buffer, size_t count)
{
    static __typeof__ (read)* real_read;
    if (real_read == NULL)
        real_read = nextSymbol ("read");

    if (failsTransfer (fd, "read"))
    {
        errno = EIO;
        return -1;
    }

    return real_read (fd, buffer, count);
}

int mkdir (const char* path, mode_t mode)
{
    static __typeof__ (mkdir)* real_mkdir;
    if (real_mkdir == NULL)
        real_mkdir = nextSymbol ("mkdir");

    if (shouldFail ("mkdir", path, NULL))
    {
        errno = EIO;
        return -1;
    }

    return real_mkdir (path, mode);
}

int mkdirat (int folderFd, const char* path, mode_t mode)
{
    static __typeof__ (mkdirat)* real_mkdirat;
    if (real_mkdirat == NULL)
        real_mkdirat = nextSymbol ("mkdirat");

    char fullPath[maxLine / 2];

    if (shouldFail ("mkdir", pathAt (folderFd, path, fullPath, sizeof fullPath), NULL))
    {
        errno = EIO;
        return -1;
    }

    return real_mkdirat (folderFd, path, mode);
}

static int failsRename (const char* from, const char* to)
{
    if (insideShim || ! watchesOperation ("rename") || ! (watchesPath (from) || watchesPath (to))
        || ! countedCallFails ("rename", from, to))
        return 0;

    errno = EIO;
    return 1;
}

/* A descriptor opened below an entry that has been renamed names what it holds by the entry's new path,
   as a plain call made now would: the calls made through it after the move are logged where they act. */
static void followRename (int renamed, const char* from, const char* to)
{
    if (renamed != 0 || from == NULL || to == NULL)
        return;

    const size_t fromLength = strlen (from);

    for (int fd = 0; fd < maxWatchedFds; ++fd)
    {
        char* path = fdPaths[fd];

        if (path == NULL || strncmp (path, from, fromLength) != 0 || (path[fromLength] != '\0' && path[fromLength] != '/'))
            continue;

        char* moved = malloc (strlen (to) + strlen (path + fromLength) + 1);

        if (moved == NULL)
            continue;

        strcpy (moved, to);
        strcat (moved, path + fromLength);
        fdPaths[fd] = moved;
        free (path);
    }
}

int rename (const char* from, const char* to)
{
    static __typeof__ (rename)* real_rename;
    if (real_rename == NULL)
        real_rename = nextSymbol ("rename");

    if (failsRename (from, to))
        return -1;

    const int renamed = real_rename (from, to);
    followRename (renamed, from, to);
    return renamed;
}

int renameat (int fromFolder, const char* from, int toFolder, const char* to)
{
    static __typeof__ (renameat)* real_renameat;
    if (real_renameat == NULL)
        real_renameat = nextSymbol ("renameat");

    char fromPath[maxLine / 2], toPath[maxLine / 2];

    const char* fromFull = pathAt (fromFolder, from, fromPath, sizeof fromPath);
    const char* toFull = pathAt (toFolder, to, toPath, sizeof toPath);

    if (failsRename (fromFull, toFull))
        return -1;

    const int renamed = real_renameat (fromFolder, from, toFolder, to);
    followRename (renamed, fromFull, toFull);
    return renamed;
}

int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static __typeof__ (renameat2)* real_renameat2;
    if (real_renameat2 == NULL)
        real_renameat2 = nextSymbol ("renameat2");

    char fromPath[maxLine / 2], toPath[maxLine / 2];

    const char* fromFull = pathAt (fromFolder, from, fromPath, sizeof fromPath);
    const char* toFull = pathAt (toFolder, to, toPath, sizeof toPath);

    if (failsRename (fromFull, toFull))
        return -1;

    const int renamed = real_renameat2 (fromFolder, from, toFolder, to, flags);
    followRename (renamed, fromFull, toFull);
    return renamed;
}

int unlink (const char* path)
{
    static __typeof__ (unlink)* real_unlink;
    if (real_unlink == NULL)
        real_unlink = nextSymbol ("unlink");

    if (shouldFail ("unlink", path, NULL))
    {
        errno = EIO;
        return -1;
    }

    return real_unlink (path);
}

int rmdir (const char* path)
{
    static __typeof__ (rmdir)* real_rmdir;
    if (real_rmdir == NULL)
        real_rmdir = nextSymbol ("rmdir");

    if (shouldFail ("rmdir", path, NULL))
    {
        errno = EIO;
        return -1;
    }

    return real_rmdir (path);
}

int unlinkat (int folderFd, const char* path, int flags)
{
    static __typeof__ (unlinkat)* real_unlinkat;
    if (real_unlinkat == NULL)
        real_unlinkat = nextSymbol ("unlinkat");

    char fullPath[maxLine / 2];

    if (shouldFail ((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", pathAt (folderFd, path, fullPath, sizeof fullPath), NULL))
    {
        errno = EIO;
        return -1;
    }

    return real_unlinkat (folderFd, path, flags);
}

int remove (const char* path)
{
    struct stat info;

    if (lstat (path, &info) == 0 && S_ISDIR (info.st_mode))
        return rmdir (path);

    return unlink (path);
}

int chmod (const char* path, mode_t mode)
{
    static __typeof__ (chmod)* real_chmod;
    if (real_chmod == NULL)
        real_chmod = nextSymbol ("chmod");

    if (shouldFail ("chmod", path, NULL))
    {
        errno = EIO;
        return -1;
    }

    return real_chmod (path, mode);
}

int fchmod (int fd, mode_t mode)
{
    static __typeof__ (fchmod)* real_fchmod;
    if (real_fchmod == NULL)
        real_fchmod = nextSymbol ("fchmod");

    if (failsTransfer (fd, "chmod"))
    {
        errno = EIO;
        return -1;
    }

    return real_fchmod (fd, mode);
}

int symlink (const char* target, const char* path)
{
    static __typeof__ (symlink)* real_symlink;
    if (real_symlink == NULL)
        real_symlink = nextSymbol ("symlink");

    if (shouldFail ("symlink", path, target))
    {
        errno = EIO;
        return -1;
    }

    return real_symlink (target, path);
}

int fsync (int fd)
{
    static __typeof__ (fsync)* real_fsync;
    if (real_fsync == NULL)
        real_fsync = nextSymbol ("fsync");

    if (failsTransfer (fd, "flush"))
    {
        errno = EIO;
        return -1;
    }

    return real_fsync (fd);
}

int fdatasync (int fd)
{
    static __typeof__ (fdatasync)* real_fdatasync;
    if (real_fdatasync == NULL)
        real_fdatasync = nextSymbol ("fdatasync");

    if (failsTransfer (fd, "flush"))
    {
        errno = EIO;
        return -1;
    }

    return real_fdatasync (fd);
}

/* Taking a lock is watched; letting one go is not, since a run that cannot let go has nothing to undo. */
int flock (int fd, int operation)
{
    static __typeof__ (flock)* real_flock;
    if (real_flock == NULL)
        real_flock = nextSymbol ("flock");

    if ((operation & (LOCK_EX | LOCK_SH)) != 0 && failsTransfer (fd, "lock"))
    {
        errno = ENOLCK;
        return -1;
    }

    return real_flock (fd, operation);
}
