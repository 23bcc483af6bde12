/* Preloaded before fault_shim.so: the one call that fault_shim makes fail fails with the error number
   that FAULT_ERRNO names instead of fault_shim's own (EIO, ENOSPC for a write, ENOLCK for a lock), so that
   the fault sweep can try every error number at every call.

   FAULT_ERRNO   the error number, as a number (5) or a name (EIO, ENOSPC, ENOTCONN, ...)
   FAULT_REPORT  as for fault_shim, which must be given it: a failing call is the injected one when the
                 report grew while the call ran; every other failure keeps its own error number. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* A name can be tried only if it is listed here. Any other name falls through to atoi, which gives
   0, and the shim then acts as if FAULT_ERRNO were unset. */
static const struct { const char* name; int number; } names[] = {
    { "EIO", EIO }, { "ENOSPC", ENOSPC }, { "EDQUOT", EDQUOT }, { "EACCES", EACCES }, { "EPERM", EPERM },
    { "EROFS", EROFS }, { "ENXIO", ENXIO }, { "ENODEV", ENODEV }, { "ENOTCONN", ENOTCONN }, { "ESTALE", ESTALE },
    { "ENOENT", ENOENT }, { "ENOTDIR", ENOTDIR }, { "EEXIST", EEXIST }, { "ENOMEM", ENOMEM }, { "EINVAL", EINVAL },
    { "ENOLCK", ENOLCK }, { "EMFILE", EMFILE }, { "ETIMEDOUT", ETIMEDOUT }, { "ENOMEDIUM", ENOMEDIUM },
};

/* Gives the error number to put in place, or 0 for leaving every failure as it is. The environment
   is read on each call and nothing is cached. */
static int wantedErrno (void)
{
    const char* text = getenv ("FAULT_ERRNO");

    if (text == NULL || *text == 0)
        return 0;

    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp (names[i].name, text) == 0)
            return names[i].number;

    /* Not a listed name, so it is read as a number: "5" gives 5. */
    return atoi (text);
}

/* Gives the report's size in bytes, or -1 when the variable is unset or the file cannot be
   examined. A report that does not exist yet still works as a starting point: going from -1 to any
   size counts as growth. It calls stat, which this shim does not wrap, so it cannot run into
   itself. */
static long long reportSize (void)
{
    const char* report = getenv ("FAULT_REPORT");
    struct stat info;
    return report != NULL && stat (report, &info) == 0 ? (long long) info.st_size : -1;
}

/* Finds the definition that follows this library in the lookup order. With fault_shim preloaded
   after it, that is fault_shim's wrapper where it has one; otherwise it is the C library's
   function. The preload order therefore matters: the other way round, the injected failure would
   happen outside these wrappers and keep its number. */
static void* next (const char* name)
{
    return dlsym (RTLD_NEXT, name);
}

/* Runs the call; when it failed and the report grew meanwhile, sets the wanted error number. */
#define CALL(type, name, parameters, arguments)                        \
    type name parameters                                               \
    {                                                                  \
        static type (*real) parameters;                                \
        if (real == NULL)                                              \
            real = (type (*) parameters) next (#name);                 \
        const long long before = wantedErrno() != 0 ? reportSize() : -2; \
        type result = real arguments;                                  \
        if (result < 0 && before != -2)                                \
        {                                                              \
            const int saved = errno;                                   \
            errno = reportSize() != before ? wantedErrno() : saved;    \
        }                                                              \
        return result;                                                 \
    }

/* Tells whether the caller passed a third argument. Reading one that was not passed is undefined
   behaviour, so the wrappers ask this first. */
static int openFlagsNeedMode (int flags)
{
    /* O_TMPFILE contains the bits of O_DIRECTORY, so all of its bits are compared. A mere test for
       a common bit would take O_RDONLY | O_DIRECTORY for a call with a mode. */
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

/* Does for the variadic open calls what CALL does for the others. With no number wanted, before is
   -2, which reportSize cannot return, and errno is left alone. Otherwise a failing call is judged
   by the report: if it had 120 bytes before and 160 after, errno becomes the wanted number; if it
   still has 120, the call's own error is put back. That error is saved first because the stat in
   reportSize may overwrite errno. The mode stays 0 when the flags call for none. */
#define OPEN(name)                                                     \
    int name (const char* path, int flags, ...)                        \
    {                                                                  \
        static int (*real) (const char*, int, ...);                    \
        if (real == NULL)                                              \
            real = (int (*) (const char*, int, ...)) next (#name);     \
        mode_t mode = 0;                                               \
        if (openFlagsNeedMode (flags))                                 \
        {                                                              \
            va_list list;                                              \
            va_start (list, flags);                                    \
            mode = (mode_t) va_arg (list, int);                        \
            va_end (list);                                             \
        }                                                              \
        const long long before = wantedErrno() != 0 ? reportSize() : -2; \
        int result = real (path, flags, mode);                         \
        if (result < 0 && before != -2)                                \
        {                                                              \
            const int saved = errno;                                   \
            errno = reportSize() != before ? wantedErrno() : saved;    \
        }                                                              \
        return result;                                                 \
    }

/* The same steps as OPEN, with the folder descriptor passed through. A change to the errno
   handling has to be made in CALL, OPEN and OPENAT alike. */
#define OPENAT(name)                                                   \
    int name (int folder, const char* path, int flags, ...)            \
    {                                                                  \
        static int (*real) (int, const char*, int, ...);               \
        if (real == NULL)                                              \
            real = (int (*) (int, const char*, int, ...)) next (#name); \
        mode_t mode = 0;                                               \
        if (openFlagsNeedMode (flags))                                 \
        {                                                              \
            va_list list;                                              \
            va_start (list, flags);                                    \
            mode = (mode_t) va_arg (list, int);                        \
            va_end (list);                                             \
        }                                                              \
        const long long before = wantedErrno() != 0 ? reportSize() : -2; \
        int result = real (folder, path, flags, mode);                 \
        if (result < 0 && before != -2)                                \
        {                                                              \
            const int saved = errno;                                   \
            errno = reportSize() != before ? wantedErrno() : saved;    \
        }                                                              \
        return result;                                                 \
    }

/* Each line defines a function under the C library's own name, so a preloaded shim is found first.
   The 64 variants are separate symbols that a program may be linked against, and each looks up its
   own successor by name. A call that is not listed here keeps whatever error number it failed
   with. A new one needs its exact signature, and CALL suits only functions that report failure
   with a negative result and errno. */
OPEN (open)
OPEN (open64)
OPENAT (openat)
OPENAT (openat64)
CALL (ssize_t, write, (int fd, const void* buffer, size_t count), (fd, buffer, count))
CALL (ssize_t, read, (int fd, void* buffer, size_t count), (fd, buffer, count))
CALL (ssize_t, copy_file_range, (int from, off_t* fromOffset, int to, off_t* toOffset, size_t count, unsigned int flags),
      (from, fromOffset, to, toOffset, count, flags))
CALL (int, mkdir, (const char* path, mode_t mode), (path, mode))
CALL (int, mkdirat, (int folder, const char* path, mode_t mode), (folder, path, mode))
CALL (int, rename, (const char* from, const char* to), (from, to))
CALL (int, renameat, (int fromFolder, const char* from, int toFolder, const char* to), (fromFolder, from, toFolder, to))
CALL (int, renameat2, (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags),
      (fromFolder, from, toFolder, to, flags))
CALL (int, unlink, (const char* path), (path))
CALL (int, unlinkat, (int folder, const char* path, int flags), (folder, path, flags))
CALL (int, rmdir, (const char* path), (path))
CALL (int, chmod, (const char* path, mode_t mode), (path, mode))
CALL (int, fchmod, (int fd, mode_t mode), (fd, mode))
CALL (int, symlink, (const char* target, const char* path), (target, path))
CALL (int, fsync, (int fd), (fd))
CALL (int, fdatasync, (int fd), (fd))
CALL (int, flock, (int fd, int operation), (fd, operation))
