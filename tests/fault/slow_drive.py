"""A drive whose reads are slow, as a failing or waking disk's are: a read-only FUSE file system that shows
a folder as it is, except that every read of a file's bytes waits SECONDS seconds before it answers. Each
read is noted in READS_LOG as it begins. It runs until it is unmounted.

Usage: slow_drive.py SOURCE MOUNT_POINT SECONDS READS_LOG

As a module, mounted() runs it for a test, with the interpreter that has fusepy (Debian's python3-fusepy).
"""

import contextlib
import errno
import os
import subprocess
import sys
import time

INTERPRETERS = [sys.executable, "/usr/bin/python3"]


def fuse_module():
    try:
        import fusepy
        return fusepy
    except ImportError:
        import fuse
        return fuse


def interpreter_with_fuse():
    """The first interpreter that can import fusepy; None where none can, or there is no /dev/fuse."""
    if not os.path.exists("/dev/fuse"):
        return None

    for interpreter in INTERPRETERS:
        probe = "import importlib.util as u, sys; sys.exit(not (u.find_spec('fusepy') or u.find_spec('fuse')))"
        if os.path.exists(interpreter) and subprocess.run([interpreter, "-c", probe]).returncode == 0:
            return interpreter

    return None


@contextlib.contextmanager
def mounted(source, mount_point, seconds, reads_log):
    """The slow drive showing source at mount_point for the length of the block."""
    os.makedirs(mount_point, exist_ok=True)
    drive = subprocess.Popen([interpreter_with_fuse(), os.path.abspath(__file__), source, mount_point, str(seconds), reads_log])
    try:
        deadline = time.monotonic() + 10
        while not os.path.ismount(mount_point):
            if time.monotonic() > deadline or drive.poll() is not None:
                raise RuntimeError("the slow drive did not mount")
            time.sleep(0.05)
        yield
    finally:
        subprocess.run(["fusermount", "-u", "-z", mount_point], stderr=subprocess.DEVNULL)
        drive.wait(30)


def main():
    fuse = fuse_module()
    source, mount_point, seconds, reads_log = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]

    class SlowDrive(fuse.Operations):
        def getattr(self, path, fh=None):
            try:
                info = os.lstat(source + path)
            except OSError as error:
                raise fuse.FuseOSError(error.errno or errno.EIO)
            return {key: getattr(info, key) for key in
                    ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")}

        def readdir(self, path, fh):
            return [".", ".."] + os.listdir(source + path)

        def readlink(self, path):
            return os.readlink(source + path)

        def open(self, path, flags):
            return os.open(source + path, os.O_RDONLY)

        def read(self, path, size, offset, fh):
            with open(reads_log, "a") as log:
                log.write(path + "\n")
            time.sleep(seconds)
            return os.pread(fh, size, offset)

        def release(self, path, fh):
            os.close(fh)

    fuse.FUSE(SlowDrive(), mount_point, foreground=True, ro=True, nothreads=False)


if __name__ == "__main__":
    main()
