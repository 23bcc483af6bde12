/* An LD_PRELOAD library that makes one chosen file-system call of a process fail, and can log every
   call it sees, so tests can count the calls of a run and then fail each one in turn.

   FAULT_OPS   comma-separated operations to watch (default: all): mkdir, open_write, open_read, write,
               rename, unlink, rmdir, chmod
   FAULT_PATH  only calls on a path containing this text are watched (a write is watched when its file
               was opened through a watched call)
   FAULT_AT    the watched call with this 1-based number fails with EIO (ENOSPC for write)
   FAULT_LOG   each watched call is appended to this file as "number op path" */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { maxWatchedFds = 65536 };

static atomic_long callCount;
static atomic_char watchedFds[maxWatchedFds];

static const char* setting (const char* name)
{
    const char* value = getenv (name);
    return value != NULL && *value != '\0' ? value : NULL;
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

static int watchesPath (const char* path)
{
    const char* filter = setting ("FAULT_PATH");
    return filter == NULL || (path != NULL && strstr (path, filter) != NULL);
}

static void* nextSymbol (const char* name)
{
    return dlsym (RTLD_NEXT, name);
}

static void logCall (long number, const char* op, const char* path)
{
    const char* logFile = setting ("FAULT_LOG");

    if (logFile == NULL)
        return;

    static __typeof__ (open)* realOpen;
    static __typeof__ (write)* realWrite;

    if (realOpen == NULL)
    {
        realOpen = nextSymbol ("open");
        realWrite = nextSymbol ("write");
    }

    int fd = realOpen (logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    char line[4200];
    int length = snprintf (line, sizeof line, "%ld %s %s\n", number, op, path != NULL ? path : "");

    if (length > 0)
        realWrite (fd, line, (size_t) (length < (int) sizeof line ? length : (int) sizeof line - 1));

    close (fd);
}

/* Counts a call that is watched; returns true when this is the one that must fail. */
static int countedCallFails (const char* op, const char* path)
{
    long number = atomic_fetch_add (&callCount, 1) + 1;
    logCall (number, op, path);

    const char* failAt = setting ("FAULT_AT");
    return failAt != NULL && atol (failAt) == number;
}

static int shouldFail (const char* op, const char* path)
{
    return watchesOperation (op) && watchesPath (path) && countedCallFails (op, path);
}

static void rememberFd (int fd, int watched)
{
    if (fd >= 0 && fd < maxWatchedFds)
        atomic_store (&watchedFds[fd], (char) watched);
}

static int isWriteMode (int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

static int failsOpen (const char* path, int flags)
{
    const char* op = isWriteMode (flags) ? "open_write" : "open_read";

    if (! shouldFail (op, path))
        return 0;

    errno = EIO;
    return 1;
}

static int watchedForWrites (const char* path, int flags)
{
    return isWriteMode (flags) && watchesOperation ("write") && watchesPath (path);
}

int open (const char* path, int flags, ...)
{
    static __typeof__ (open)* real_open;
    if (real_open == NULL)
        real_open = nextSymbol ("open");
    mode_t mode = 0;

    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    if (failsOpen (path, flags))
        return -1;

    int fd = real_open (path, flags, mode);
    rememberFd (fd, watchedForWrites (path, flags));
    return fd;
}

int open64 (const char* path, int flags, ...)
{
    static __typeof__ (open64)* real_open64;
    if (real_open64 == NULL)
        real_open64 = nextSymbol ("open64");
    mode_t mode = 0;

    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    if (failsOpen (path, flags))
        return -1;

    int fd = real_open64 (path, flags, mode);
    rememberFd (fd, watchedForWrites (path, flags));
    return fd;
}

int close (int fd)
{
    static __typeof__ (close)* real_close;
    if (real_close == NULL)
        real_close = nextSymbol ("close");
    rememberFd (fd, 0);
    return real_close (fd);
}

ssize_t write (int fd, const void* buffer, size_t count)
{
    static __typeof__ (write)* real_write;
    if (real_write == NULL)
        real_write = nextSymbol ("write");

    if (fd >= 0 && fd < maxWatchedFds && atomic_load (&watchedFds[fd]) && countedCallFails ("write", NULL))
    {
        errno = ENOSPC;
        return -1;
    }

    return real_write (fd, buffer, count);
}

int mkdir (const char* path, mode_t mode)
{
    static __typeof__ (mkdir)* real_mkdir;
    if (real_mkdir == NULL)
        real_mkdir = nextSymbol ("mkdir");

    if (shouldFail ("mkdir", path))
    {
        errno = EIO;
        return -1;
    }

    return real_mkdir (path, mode);
}

int rename (const char* from, const char* to)
{
    static __typeof__ (rename)* real_rename;
    if (real_rename == NULL)
        real_rename = nextSymbol ("rename");

    if (shouldFail ("rename", watchesPath (from) ? from : to))
    {
        errno = EIO;
        return -1;
    }

    return real_rename (from, to);
}

int unlink (const char* path)
{
    static __typeof__ (unlink)* real_unlink;
    if (real_unlink == NULL)
        real_unlink = nextSymbol ("unlink");

    if (shouldFail ("unlink", path))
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

    if (shouldFail ("rmdir", path))
    {
        errno = EIO;
        return -1;
    }

    return real_rmdir (path);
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

    if (shouldFail ("chmod", path))
    {
        errno = EIO;
        return -1;
    }

    return real_chmod (path, mode);
}
