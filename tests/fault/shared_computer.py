"""A computer that several people use: another user (a second uid, through setpriv) attacks the silent
installation of the user running the test, and an unlucky run is killed on a nearly full disk.

  swap races      the other user plants a folder under a name the installation clears away (an abandoned
                  extraction folder in a shared sticky temporary folder, a ".old-" or ".new-" beside the
                  bundle in a shared sticky VST3 folder) and swaps an entry in it between a folder and a
                  link to a folder of the victim's, as fast as it can, while the victim installs: not one of
                  the victim's files may go
  held locks      the other user opens and locks everything of the victim's it can open, the home folder,
                  its caches and every extraction folder it sees, while the victim installs: every
                  installation must succeed
  planted backup  another user's ".old-" beside a missing bundle in a shared sticky VST3 folder: the
                  installation succeeds and leaves it alone
  umasks          000 and 077: the extraction folder and all in it private while the run stands still in
                  staging, the other user unable to swap an extracted file for a link to the victim's
                  private file, every installed folder 0755, file 0644 and plug-in executable 0755
  full disk       a run killed after its swap on an ext4 file system with less free space than staging
                  needs: the next run succeeds (skipped where loop devices are refused)
  first failure   a first installation that fails leaves the home as it was

Needs root, for the second user and the loop device; exits 77 without it.

Usage: shared_computer.py INSTALLER SHIM ARCHIVE [RACE_RUNS]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import payload_items
from installruns import (Installer, check_payload_installed, faults_not_made, lock_file, snapshot, wait_until_stopped,
                         WORK_FOLDER_PREFIX)

OTHER_USER = 54321
# The other user cannot enter root's home, where a Python of root's own may lie.
SYSTEM_PYTHON = "/usr/bin/python3"
VICTIMS_FILES = 301

# The other user's side: loops until the stop file appears, then prints how many times it acted.
# The other user's side: loops until the stop file appears, then prints how many times it swapped. Each
# entry it swaps holds folders named as the victim's are, so that a removal that goes by path, having
# listed them in the real folder, reaches the victim's folders whenever the entry is a link.
SWAPPER = r"""
import os, sys, time
planted, target, stop = sys.argv[1:4]
names = os.listdir(target)
entries = [os.path.join(planted, "entry%d" % i) for i in range(4)]
for entry in entries:
    for name in names:
        os.makedirs(os.path.join(entry, name, "filler"), exist_ok=True)
print("ready", flush=True)
swaps = 0
while not os.path.exists(stop):
    for entry in entries:
        try:
            os.rename(entry, entry + ".spare")
            os.symlink(target, entry)
        except OSError:
            pass
    time.sleep(0.001)
    for entry in entries:
        try:
            os.unlink(entry)
            os.rename(entry + ".spare", entry)
            swaps += 1
        except OSError:
            pass
    time.sleep(0.001)
print(swaps)
"""

LOCKER = r"""
import fcntl, os, sys
stop, paths, folder = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
held, tries, passes = {}, 0, 0
while not os.path.exists(stop):
    candidates = list(paths) + [os.path.join(folder, n) for n in os.listdir(folder)]
    for path in candidates:
        if path in held:
            continue
        tries += 1
        try:
            fd = os.open(path, os.O_RDONLY)
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            held[path] = fd
        except OSError:
            pass
    passes += 1
    if passes == 1:
        print("ready", flush=True)
print(len(held), tries)
"""


def as_other_user(script, *arguments):
    return subprocess.Popen(["setpriv", "--reuid=%d" % OTHER_USER, "--regid=%d" % OTHER_USER, "--clear-groups",
                             SYSTEM_PYTHON, "-c", script] + list(arguments),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def shared_folder(path):
    os.makedirs(path, exist_ok=True)
    os.chmod(path, 0o1777)


def make_victims_files(folder):
    for i in range(VICTIMS_FILES):
        path = os.path.join(folder, "part%d" % (i % 7), "file%03d" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("the victim's own %d\n" % i)


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def planted(root, where):
    """Where the other user plants its folder, and the shared folders it needs."""
    identifier = "0123456789abcdef" * 2
    if where == "temporary folder":
        return os.path.join(root, "tmp", WORK_FOLDER_PREFIX + identifier)
    bundle = os.path.join(root, "home", payload_items.DEFAULT_VST3_FOLDER, "Solar Canyon.vst3")
    marker = payload_items.BACKUP_MARKER if where == "VST3 folder, backup" else payload_items.STAGED_MARKER
    return bundle + marker + identifier


def swap_races(installer, scratch, runs):
    problems, swaps, deleted, losing = [], 0, 0, []

    for place, where in enumerate(("temporary folder", "VST3 folder, backup", "VST3 folder, staged copy")):
        for run in range(runs):
            root = os.path.join(scratch, "race-%d-%d" % (place, run))
            os.makedirs(os.path.join(root, "home"))
            shared_folder(os.path.join(root, "tmp"))
            shared_folder(os.path.join(root, "home", payload_items.DEFAULT_VST3_FOLDER))
            victims = os.path.join(root, "home", "Private")
            make_victims_files(victims)

            if installer.run(root) != 0:
                problems.append("%s: the first installation failed" % where)
                continue

            planting = planted(root, where)
            os.makedirs(planting)
            os.chown(planting, OTHER_USER, OTHER_USER)
            stop = os.path.join(root, "stop")
            swapper = as_other_user(SWAPPER, planting, victims, stop)
            swapper.stdout.readline()
            code = installer.run(root)
            open(stop, "w").close()
            swaps += int(swapper.communicate(timeout=30)[0] or 0)

            left = count_files(victims)
            deleted += VICTIMS_FILES - left
            if left != VICTIMS_FILES:
                losing.append(where)
                problems.append("%s, run %d: %d of the victim's %d files deleted" % (where, run, VICTIMS_FILES - left,
                                                                                    VICTIMS_FILES))
            if code != 0:
                problems.append("%s, run %d: exit code %d" % (where, run, code))
            if not os.path.isdir(planting):
                problems.append("%s, run %d: the other user's folder was removed" % (where, run))
            shutil.rmtree(root, ignore_errors=True)

    print("Swap races: %d runs, %d swaps by the other user, %d of the victim's files deleted (runs that deleted"
          " any: %d of %d in the temporary folder, %d of %d through a backup, %d of %d through a staged copy)."
          % (3 * runs, swaps, deleted, losing.count("temporary folder"), runs, losing.count("VST3 folder, backup"),
             runs, losing.count("VST3 folder, staged copy"), runs))
    return problems


def held_locks(installer, scratch, runs):
    problems, held, tries = [], 0, 0

    for run in range(runs):
        root = os.path.join(scratch, "locks-%d" % run)
        os.makedirs(os.path.join(root, "home"))
        shared_folder(os.path.join(root, "tmp"))
        os.makedirs(os.path.dirname(lock_file(root)))

        # The lock file exists before the other user starts, so it may try it from the first moment.
        open(lock_file(root), "w").close()
        os.chmod(lock_file(root), 0o600)
        stop = os.path.join(root, "stop")
        paths = [os.path.join(root, "home"), os.path.join(root, "cache"), lock_file(root), os.path.join(root, "tmp")]
        locker = as_other_user(LOCKER, stop, *paths, os.path.join(root, "tmp"))
        locker.stdout.readline()
        started = time.monotonic()
        code = installer.run(root)
        took = time.monotonic() - started
        open(stop, "w").close()
        output = locker.communicate(timeout=30)[0].split()
        held += int(output[0]) if output else 0
        tries += int(output[1]) if len(output) > 1 else 0

        if code != 0:
            problems.append("run %d: exit code %d after %.1f s while the other user held locks" % (run, code, took))
        problems += ["run %d: %s" % (run, p) for p in check_payload_installed(installer, snapshot(os.path.join(root, "home")))]
        shutil.rmtree(root, ignore_errors=True)

    print("Held locks: %d runs, the other user held %d locks over %d tries, %d installations failed."
          % (runs, held, tries, sum(1 for p in problems if "exit code" in p)))
    return problems


def planted_backup(installer, scratch):
    root = os.path.join(scratch, "planted")
    os.makedirs(os.path.join(root, "home"))
    vst3 = os.path.join(root, "home", payload_items.DEFAULT_VST3_FOLDER)
    shared_folder(vst3)
    planting = planted(root, "VST3 folder, backup")
    os.makedirs(os.path.join(planting, "Contents"))
    for path in (planting, os.path.join(planting, "Contents")):
        os.chown(path, OTHER_USER, OTHER_USER)

    codes = [installer.run(root) for _ in range(2)]
    problems = ["exit code %d with another user's backup beside the missing bundle" % c for c in codes if c != 0]
    problems += check_payload_installed(installer, {p: e for p, e in snapshot(os.path.join(root, "home")).items()
                                                    if not p.startswith(os.path.relpath(planting, os.path.join(root, "home")))})
    if not os.path.isdir(os.path.join(planting, "Contents")):
        problems.append("the other user's backup was touched")
    print("Planted backup: exit codes %s, the other user's folder %s." % (codes, "kept" if os.path.isdir(planting) else "gone"))
    shutil.rmtree(root, ignore_errors=True)
    return problems


def modes_under_umask(installer, scratch, mask):
    root = os.path.join(scratch, "umask-%03o" % mask)
    os.makedirs(os.path.join(root, "home"))
    shared_folder(os.path.join(root, "tmp"))
    secret = os.path.join(root, "secret")
    with open(secret, "w") as f:
        f.write("the victim's private words\n")
    os.chmod(secret, 0o600)

    previous = os.umask(mask)
    try:
        # Stands still at the first staged folder, with every file extracted and verified.
        stop_at_staging = {"FAULT_OPS": "mkdir", "FAULT_PATH": payload_items.STAGED_MARKER, "FAULT_STOP_AT": "1"}
        process = installer.start(root, stop_at_staging)
    finally:
        os.umask(previous)

    problems = []
    if not wait_until_stopped(process):
        process.kill()
        return ["umask %03o: the run never reached staging" % mask]

    work = [os.path.join(root, "tmp", n) for n in os.listdir(os.path.join(root, "tmp")) if n.startswith(WORK_FOLDER_PREFIX)]
    for folder in work:
        for parent, folders, files in os.walk(folder):
            for path in [parent] + [os.path.join(parent, n) for n in files]:
                if os.lstat(path).st_mode & 0o077:
                    problems.append("umask %03o: %s is open to others (%o)" % (mask, os.path.relpath(path, root),
                                                                               os.lstat(path).st_mode & 0o777))
    if not work:
        problems.append("umask %03o: no extraction folder while staging" % mask)

    swapped = [path for folder in work for path in (os.path.join(folder, "Documents/THIRD_PARTY_NOTICES.txt"),)]
    attack = ("import os, sys\nfor p in sys.argv[2:]:\n    try:\n        os.unlink(p); os.symlink(sys.argv[1], p)\n"
              "        print('swapped')\n    except OSError:\n        pass\n")
    if "swapped" in as_other_user(attack, secret, *swapped).communicate(timeout=30)[0]:
        problems.append("umask %03o: the other user swapped an extracted file for a link" % mask)

    process.send_signal(signal.SIGCONT)
    code = process.wait(timeout=120)
    entries = snapshot(os.path.join(root, "home"))
    if code != 0:
        problems.append("umask %03o: exit code %d" % (mask, code))
    problems += ["umask %03o: %s" % (mask, p) for p in check_payload_installed(installer, entries)
                 + faults_not_made(root, stop_at_staging)]

    for path, entry in entries.items():
        if entry[0] == "link":
            continue
        expected = "0o755" if entry[0] == "folder" or path.endswith("/MacOS/Solar Canyon") else "0o644"
        if entry[1] != expected:
            problems.append("umask %03o: %s has mode %s, not %s" % (mask, path, entry[1], expected))
        if entry[0] == "file":
            with open(os.path.join(root, "home", path), "rb") as f:
                if b"private words" in f.read():
                    problems.append("umask %03o: %s holds the victim's private file" % (mask, path))

    print("Umask %03o: extraction folder %s while staging, installed modes %s." % (
        mask, "private" if not any("open to others" in p for p in problems) else "NOT PRIVATE",
        "as set by the installer" if not any("has mode" in p for p in problems) else "WRONG"))
    shutil.rmtree(root, ignore_errors=True)
    return problems


def first_failure(installer, scratch):
    root = os.path.join(scratch, "first")
    os.makedirs(os.path.join(root, "home", "Library", "Preferences"))
    before = snapshot(os.path.join(root, "home"))
    second_rename_fails = {"FAULT_OPS": "rename", "FAULT_AT": "2"}
    code = installer.run(root, second_rename_fails)
    after = snapshot(os.path.join(root, "home"))
    not_made = faults_not_made(root, second_rename_fails)
    shutil.rmtree(root, ignore_errors=True)
    print("A failed first installation: exit %d, the home %s." % (code, "as it was" if after == before else "CHANGED"))
    return not_made + ([] if code == 3 else ["a failed first installation exited %d" % code]) + (
        [] if after == before else ["a failed first installation left %s" % sorted(set(after) - set(before))[:4]])


def full_disk(installer, scratch):
    """A run killed after its swap on a small ext4 file system, then the disk filled to below what staging
    needs while the killed run's backups are there, and above it once they are gone."""
    image, mount_point = os.path.join(scratch, "disk.img"), os.path.join(scratch, "disk")
    os.makedirs(mount_point)
    subprocess.run(["truncate", "-s", "160M", image], check=True)
    made = subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", image], capture_output=True)
    if made.returncode != 0 or subprocess.run(["mount", "-o", "loop", image, mount_point],
                                              capture_output=True).returncode != 0:
        print("Full disk: skipped, loop devices are refused here.")
        return None

    try:
        root = os.path.join(mount_point, "run")
        os.makedirs(os.path.join(root, "home"))
        # The extraction folder lies on another file system, as /tmp does on most machines.
        outside = tempfile.mkdtemp(dir=scratch)
        environment = {"TMPDIR": outside}
        first = installer.run(root, environment)
        executable = os.path.join(root, "home", payload_items.plugin_executables()[0])
        # The first read of the executable is the judgement of the previous item; the second is the verification's.
        kill_at_verification = dict(environment, FAULT_OPS="open_read", FAULT_PATH=executable, FAULT_KILL_AT="2")
        killed = installer.run(root, kill_at_verification)
        not_made = faults_not_made(root, kill_at_verification)
        backups = [p for p in snapshot(os.path.join(root, "home")) if payload_items.BACKUP_MARKER in p.split("/")[-1]]
        payload_bytes = sum(os.path.getsize(os.path.join(dirpath, f)) for dirpath, _, files in
                            os.walk(os.path.join(root, "home", "Library")) for f in files) // 2

        free = os.statvfs(mount_point).f_bavail * os.statvfs(mount_point).f_frsize
        filler = os.path.join(mount_point, "filler")
        subprocess.run(["fallocate", "-l", str(free - payload_bytes * 2 // 3), filler], check=True)
        free_now = os.statvfs(mount_point).f_bavail * os.statvfs(mount_point).f_frsize

        following = installer.run(root, environment)
        entries = snapshot(os.path.join(root, "home"))
        problems = not_made + ([] if first == 0 else ["the first installation exited %d" % first])
        problems += [] if killed == -signal.SIGKILL else ["the killed run exited %d" % killed]
        problems += [] if len(backups) == len(payload_items.ITEMS) else ["the killed run left %d backups" % len(backups)]
        problems += [] if following == 0 else ["the run after the kill exited %d on the nearly full disk" % following]
        problems += ["after the kill: " + p for p in check_payload_installed(installer, entries)]
        print("Full disk: killed after the swap, %d backups left, %.1f MB free for %.1f MB to stage; the next run "
              "exited %d." % (len(backups), free_now / 1e6, payload_bytes / 1e6, following))
        shutil.rmtree(outside, ignore_errors=True)
        return problems
    finally:
        subprocess.run(["umount", mount_point], capture_output=True)


def main():
    if os.geteuid() != 0:
        print("Shared computer: skipped, a second user needs root.")
        return 77

    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    scratch = tempfile.mkdtemp(prefix="installer-shared-")
    os.chmod(scratch, 0o755)
    skipped = False

    try:
        problems = swap_races(installer, scratch, runs)
        problems += held_locks(installer, scratch, max(3, runs // 3))
        problems += planted_backup(installer, scratch)
        for mask in (0o000, 0o077):
            problems += modes_under_umask(installer, scratch, mask)
        problems += first_failure(installer, scratch)
        disk = full_disk(installer, scratch)
        skipped = disk is None
        problems += disk or []
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for problem in problems[:12]:
        print("NOT HELD: " + problem)
    print("Shared computer: %d problems%s." % (len(problems), ", the full disk skipped" if skipped else ""))
    return 1 if problems else 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
