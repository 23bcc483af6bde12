"""Each reason a failed installation gives, made to happen for real in the real executable's silent mode,
over an older installation: the exit code, the last line of the /LOG= log (and the outcome line before
it, which names the path), and every destination as it was.

  failure_reasons.py INSTALLER FAULT_SHIM ARCHIVE ROLLBACK_SHIM plain    no loop devices needed
  failure_reasons.py INSTALLER FAULT_SHIM ARCHIVE ROLLBACK_SHIM volumes  full and read-only file systems
                                                                        on loop devices; exits 77 where
                                                                        they are refused
"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

import installruns as runs

LOCK_PATIENCE_SECONDS = 10


class Reasons:
    def __init__(self, executable, fault_shim, rollback_shim, archive):
        self.executable = executable
        self.fault_shim = fault_shim
        self.rollback_shim = rollback_shim
        self.archive = archive
        self.scratch = tempfile.mkdtemp(prefix="installer-reasons-")
        self.failures = 0
        self.checked = []
        self.environments = {}

    def fail(self, case, text):
        print("FAIL (%s): %s" % (case, text))
        self.failures += 1

    def new_root(self, name):
        """A run's root: "home" with an older installation, "tmp", and the caches beside them."""
        root = os.path.join(self.scratch, name)
        os.makedirs(os.path.join(root, "tmp"))
        runs.make_older_installation(os.path.join(root, "home"))
        return root

    def start(self, root, vst3, environment=None, executable=None, mode=("/S", "/ACCEPTLICENSE")):
        env = dict(os.environ)
        env.update(runs.run_environment(root))

        for name in [n for n in env if n.startswith("FAULT_") or n == "LD_PRELOAD"]:
            del env[name]

        if environment:
            env["FAULT_REPORT"] = runs.fault_report(root)
            env.update(environment)

        self.environments[root] = environment
        log = os.path.join(root, "install.log")
        return subprocess.Popen([executable or self.executable] + list(mode) + ["/VST3DIR=" + vst3, "/LOG=" + log],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def shims(self, **settings):
        """The environment that preloads the rollback shim before the fault shim, with these settings."""
        env = {"LD_PRELOAD": self.rollback_shim + " " + self.fault_shim}
        env.update(settings)
        return env

    def check(self, case, root, code, before, reason, path_part="", kept_aside=False, tmp="", exact=False):
        """The run ended with exit code 3 and the reason, at a path that holds path_part (is it, when
        exact), every fault its
        shims were asked for was made, every folder in `before` is as it was (the VST3 bundle, when kept
        aside, whole under its ".old-" name instead), and the temporary folder is empty."""
        self.checked.append((case, reason))

        for problem in runs.faults_not_made(root, self.environments[root]):
            self.fail(case, problem)

        if code != 3:
            self.fail(case, "exit code %d, expected 3" % code)

        lines = read_lines(os.path.join(root, "install.log"))
        if not lines or lines[-1] != "result: 3 " + reason:
            self.fail(case, "the log ends with %r, expected %r" % (lines[-1:] or "nothing", "result: 3 " + reason))
        elif path_part and (len(lines) < 2 or not names(outcome_path(lines[-2], reason) or "", path_part, exact)):
            self.fail(case, "the outcome line %r does not name %r" % (lines[-2:-1], path_part))

        for folder, entries in before.items():
            after = runs.snapshot(folder)

            if kept_aside and folder.endswith("home"):
                after = self.kept_aside_bundle_taken_back(case, folder, entries, after)

            difference = runs.describe_difference(entries, after)
            if difference:
                self.fail(case, "%s is not as it was: %s" % (folder, difference))

        if tmp is None:
            return
        left = [e for e in os.listdir(tmp or os.path.join(root, "tmp")) if e.startswith("KORVEL-")]
        if left:
            self.fail(case, "left in the temporary folder: " + ", ".join(left))

    def kept_aside_bundle_taken_back(self, case, home, before, after):
        """The VST3 bundle must be missing and lie whole under one ".old-" name; returns the snapshot with
        it back in its place, so the rest can be compared as usual."""
        bundle = runs.DESTINATIONS[0]
        parent, name = os.path.split(bundle)
        aside = [p for p in after if os.path.dirname(p) == parent and os.path.basename(p).startswith(name + ".old-")]

        if runs.subtree(after, bundle):
            self.fail(case, "the VST3 bundle is in place, yet its previous version was kept aside")
        if len(aside) != 1:
            self.fail(case, "expected one kept-aside bundle, found %r" % aside)
            return after

        result = {p: e for p, e in after.items() if p != aside[0] and not p.startswith(aside[0] + "/")}
        result.update({(bundle + "/" + p if p else bundle): e for p, e in runs.subtree(after, aside[0]).items()})
        return result

    def snapshots(self, *folders):
        return {folder: runs.snapshot(folder) for folder in folders}

    def home_of(self, root):
        return os.path.join(root, "home")

    def vst3_of(self, root):
        return os.path.join(root, "home", runs.VST3_FOLDER)

    def run(self, root, vst3, environment=None, executable=None, timeout=120, mode=("/S", "/ACCEPTLICENSE")):
        process = self.start(root, vst3, environment, executable, mode)
        return process.wait(timeout)

    def without_permission_override(self):
        """The installer run as root without the capabilities that let root write and read what its
        permissions refuse, so that a folder's or a file's mode counts as it does for a user."""
        wrapper = os.path.join(self.scratch, "installer-without-override")
        if not os.path.exists(wrapper):
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\nexec setpriv --bounding-set -dac_override,-dac_read_search -- %s \"$@\"\n" % self.executable)
            os.chmod(wrapper, 0o755)
        return wrapper

    # The reasons that need no loop device.

    def file_in_the_way(self):
        root = self.new_root("file-in-the-way")
        blocker = os.path.join(root, "home", "Plug-Ins")
        runs.write_file(blocker, "a file where the folder's parent should be\n")
        before = self.snapshots(self.home_of(root))
        code = self.run(root, os.path.join(blocker, "VST3"))
        self.check("a file in the way", root, code, before, "notAFolder", blocker)

    def dangling_link(self):
        root = self.new_root("dangling-link")
        link = os.path.join(root, "home", "USB VST3")
        os.symlink(os.path.join(root, "media", "USB", "VST3"), link)
        before = self.snapshots(self.home_of(root))
        code = self.run(root, link)
        self.check("a link to a drive that is not mounted", root, code, before, "driveMissing", link)

    def link_to_a_deleted_folder(self):
        """A link to a folder that was deleted, on the drive that is there: told as what it is."""
        root = self.new_root("link-to-deleted")
        target = os.path.join(root, "Music", "VST3")
        os.makedirs(target)
        link = os.path.join(root, "home", "Music VST3")
        os.symlink(target, link)
        os.rmdir(target)
        before = self.snapshots(self.home_of(root))
        code = self.run(root, link)
        self.check("a link to a deleted folder on a connected drive", root, code, before, "linkLeadsNowhere", link)

    def mount_point_gone(self):
        """A VST3 folder on a volume whose mount point is gone (below /media, where nothing of that name is
        mounted): nothing is made there, on the startup disk."""
        root = self.new_root("mount-point-gone")
        gone = "/media/korvel-test-%d" % os.getpid()
        vst3 = os.path.join(gone, "VST3")
        before = self.snapshots(self.home_of(root))
        try:
            code = self.run(root, vst3)
            if os.path.lexists(gone):
                self.fail("a mount point that is gone", "%s was made on the startup disk" % gone)
        finally:
            shutil.rmtree(gone, ignore_errors=True)
        self.check("a drive whose mount point is gone", root, code, before, "driveMissing", vst3)

    def lock_held(self):
        root = self.new_root("lock-held")
        lock = runs.lock_file(root)
        os.makedirs(os.path.dirname(lock), mode=0o700)
        os.close(os.open(lock, os.O_CREAT | os.O_RDWR, 0o600))
        holder = subprocess.Popen(["flock", "--exclusive", lock, "sleep", str(LOCK_PATIENCE_SECONDS * 3)])
        try:
            wait_for(lambda: subprocess.run(["flock", "--nonblock", lock, "true"]).returncode != 0)
            before = self.snapshots(self.home_of(root))
            code = self.run(root, self.vst3_of(root))
        finally:
            holder.kill()
            holder.wait()
        self.check("the lock held by another run", root, code, before, "anotherInstallationRunning", lock)

    def damaged_copy(self):
        root = self.new_root("damaged")
        damaged = os.path.join(root, "damaged-installer")
        flip_payload_byte(self.executable, self.archive, damaged)
        before = self.snapshots(self.home_of(root))
        code = self.run(root, self.vst3_of(root), executable=damaged)
        self.check("one byte of a payload file changed", root, code, before, "installerDamaged")
        # The outcome line names the rule that refused the archive, not only that it was refused.
        outcome = " ".join(read_lines(os.path.join(root, "install.log"))[-2:-1])
        rule = re.search(r"outcome: installerDamaged \((\w+)\)", outcome)
        if not rule or rule.group(1) == "archiveRefused":
            self.fail("one byte of a payload file changed", "the outcome line %r names no rule" % outcome)

    def termination_signal(self):
        """Stopped as it moves the first previous item aside, sent SIGTERM and let go on."""
        root = self.new_root("terminated")
        before = self.snapshots(self.home_of(root))
        process = self.start(root, self.vst3_of(root), {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": root,
                                                         "FAULT_OPS": "rename", "FAULT_STOP_AT": "1"})
        if not runs.wait_until_stopped(process):
            self.fail("a termination signal", "the run did not stop at its first rename")
        process.send_signal(signal.SIGTERM)
        process.send_signal(signal.SIGCONT)
        self.check("a termination signal", root, process.wait(120), before, "interrupted")

    def exception(self):
        """An allocation fails right after the first previous item was moved aside."""
        root = self.new_root("exception")
        before = self.snapshots(self.home_of(root))
        code = self.run(root, self.vst3_of(root), self.shims(FAULT_THROW_AFTER_MOVE_TO=".old-"))
        self.check("an allocation that fails mid-swap", root, code, before, "unexpected")

    def move_back_refused(self):
        """Moving the second item aside fails, so the rollback must move the VST3 bundle back, which is
        refused however often it is tried. The next run puts it back and installs."""
        root = self.new_root("move-back-refused")
        before = self.snapshots(self.home_of(root))
        code = self.run(root, self.vst3_of(root),
                        self.shims(FAULT_PATH=os.path.join(root, "home", runs.COMPONENTS_FOLDER),
                                   FAULT_OPS="rename", FAULT_AT="1", FAULT_REFUSE_MOVE_FROM=".old-"))
        self.check("a move back refused during rollback", root, code, before, "previousVersionKeptAside",
                   ".old-", kept_aside=True)

        code = self.run(root, self.vst3_of(root))
        problems = runs.check_payload_installed(self, runs.snapshot(self.home_of(root)))
        if code != 0 or problems:
            self.fail("the run after a kept-aside version", "exit code %d; %s" % (code, "; ".join(problems)))

    def move_back_refused_three_times(self):
        """As above, but the move back is refused only three times: the rollback's fourth try puts the
        VST3 bundle back, so the run keeps nothing aside and gives the first fault's reason."""
        case = "a move back refused three times"
        root = self.new_root("move-back-refused-three-times")
        before = self.snapshots(self.home_of(root))
        code = self.run(root, self.vst3_of(root),
                        self.shims(FAULT_PATH=os.path.join(root, "home", runs.COMPONENTS_FOLDER),
                                   FAULT_OPS="rename", FAULT_AT="1", FAULT_REFUSE_MOVE_FROM=".old-",
                                   FAULT_REFUSE_MOVE_TIMES="3"))
        self.check(case, root, code, before, "driveFailed", runs.COMPONENTS_FOLDER)
        refusals = [c for c in runs.read_report(self.environments[root].get("FAULT_REPORT", runs.fault_report(root)))
                    if c.fault == "refused"]
        if len(refusals) != 3:
            self.fail(case, "%d move(s) back refused, expected 3" % len(refusals))

    def new_items_left_in_place(self):
        """A first installation whose check of the installed VST3 executable fails, and whose rollback may
        neither move nor delete anything in the home: the new items stay, and the first is named."""
        root = self.new_root("left-in-place")
        for destination in runs.DESTINATIONS:
            path = os.path.join(root, "home", destination)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        executable = "<root>/home/%s/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" % runs.VST3_FOLDER
        self.start(root, self.vst3_of(root), self.shims(
            FAULT_PATH=root, FAULT_OPS="open_read", FAULT_AT="1\topen_read\t%s\t" % executable,
            FAULT_REFUSE_AFTER_FIRST=os.path.join(root, "home") + "/")).wait(120)
        lines = read_lines(os.path.join(root, "install.log"))
        told = outcome_path(lines[-2], "newVersionLeftInPlace") if len(lines) > 1 else None
        if lines[-1:] != ["result: 3 newVersionLeftInPlace"] or told != os.path.join(self.home_of(root), runs.DESTINATIONS[0]):
            self.fail("new items left in place", "the log ends %r" % lines[-2:])
        self.checked.append(("new items left in place", "newVersionLeftInPlace"))

    def read_only_caches(self):
        """The caches folder, with the lock file an earlier run made, on a file system that is now
        read-only: told at once as the folder that cannot be written, never after the lock's wait as
        another installation."""
        case = "a caches folder on a read-only file system"
        root = self.new_root("read-only-caches")
        if self.run(root, self.vst3_of(root)) != 0:
            self.fail(case, "the installation before it failed")
        caches = os.path.join(root, "cache")
        subprocess.run(["mount", "--bind", caches, caches], check=True)
        try:
            subprocess.run(["mount", "-o", "remount,bind,ro", caches], check=True)
            before = self.snapshots(self.home_of(root))
            started = time.monotonic()
            code = self.run(root, self.vst3_of(root))
            seconds = time.monotonic() - started
        finally:
            subprocess.run(["umount", caches])
        if seconds > LOCK_PATIENCE_SECONDS / 2:
            self.fail(case, "it took %.1f s to say so" % seconds)
        self.check(case, root, code, before, "folderNotWritable", os.path.dirname(runs.lock_file(root)), exact=True)

    def read_only_parent(self):
        """A VST3 folder to be made in a folder of mode 0555: the folder that refused is named, not the one
        it would have held."""
        root = self.new_root("read-only-parent")
        parent = os.path.join(root, "home", "Read-only Plug-Ins")
        os.makedirs(parent)
        os.chmod(parent, 0o555)
        before = self.snapshots(self.home_of(root))
        code = self.run(root, os.path.join(parent, "VST3"), executable=self.without_permission_override())
        self.check("a VST3 folder to be made in a 0555 folder", root, code, before, "folderNotWritable", parent, exact=True)

    def removal_of_an_unreadable_file(self):
        """A removal that finds a placed file it cannot read (mode 000) changes nothing and names the file."""
        root = self.new_root("unreadable-in-removal")
        if self.run(root, self.vst3_of(root)) != 0:
            self.fail("an unreadable file in a removal", "the installation before it failed")
        unreadable = os.path.join(self.vst3_of(root), "Solar Canyon.vst3/Contents/Info.plist")
        os.chmod(unreadable, 0)
        before = self.snapshots(self.home_of(root))
        code = self.run(root, self.vst3_of(root), executable=self.without_permission_override(), mode=("/UNINSTALL", "/S"))
        self.check("an unreadable placed file in a removal", root, code, before, "fileUnreadable", unreadable, exact=True)

    def manifest_files(self):
        return runs.Installer(self.executable, self.fault_shim, self.archive).manifest_files()

    # The reasons that need file systems of their own.

    def volume_full_before(self, volumes):
        """The VST3 folder on a file system too small for the staged bundle: refused before a byte is
        written anywhere, as the fault shim's log of every write shows."""
        root = self.new_root("full-before")
        vst3 = volumes.mount("full-before", 8)
        runs.write_file(os.path.join(vst3, "Other Plugin.vst3/Contents/Info.plist"), "<plist>other</plist>\n")
        before = self.snapshots(self.home_of(root), vst3)
        calls = os.path.join(self.scratch, "full-before-writes.log")
        code = self.run(root, vst3, {"LD_PRELOAD": self.fault_shim, "FAULT_OPS": "open_write,write",
                                     "FAULT_PATH": "/", "FAULT_LOG": calls})
        self.check("a full file system, before anything is written", root, code, before, "notEnoughSpace", vst3)

        # The space check's two empty files, which tell whether copies share blocks, hold no byte; the lock
        # and the journal are the installer's own, written before the check.
        journals = os.path.join(root, "state", runs.INSTALLER_FOLDER_NAME, runs.JOURNALS_FOLDER_NAME)
        written = [c.path for c in runs.read_log(calls) if not c.path.startswith((os.path.join(root, "cache"), journals))
                   and c.path != os.path.join(root, "install.log") and not c.path.startswith("/dev/")
                   and not c.path.startswith("/proc/") and not runs.is_shared_blocks_probe(c.path)]
        if written:
            self.fail("a full file system, before anything is written", "written: " + ", ".join(written[:3]))

    def volume_filling(self, volumes):
        """The VST3 folder, holding the older bundle, on a file system with room for the staged copy that
        is filled up while the run stands still at the staging's first folder."""
        root = self.new_root("filling")
        vst3 = volumes.mount("filling", 48)
        shutil.move(os.path.join(root, "home", runs.DESTINATIONS[0]), vst3)
        before = self.snapshots(self.home_of(root), vst3)
        process = self.start(root, vst3, {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": vst3,
                                          "FAULT_OPS": "mkdir", "FAULT_STOP_AT": "1"})
        if not runs.wait_until_stopped(process):
            self.fail("a file system that fills during the run", "the run did not stop at the staging")
        filler = os.path.join(os.path.dirname(vst3), "filler")
        subprocess.run(["dd", "if=/dev/zero", "of=" + filler, "bs=1M"], stderr=subprocess.DEVNULL)
        process.send_signal(signal.SIGCONT)
        code = process.wait(120)
        os.remove(filler)
        self.check("a file system that fills during the run", root, code, before, "notEnoughSpace", vst3)

    def volume_read_only(self, volumes):
        root = self.new_root("read-only")
        vst3 = volumes.mount("read-only", 48)
        shutil.move(os.path.join(root, "home", runs.DESTINATIONS[0]), vst3)
        volumes.make_read_only("read-only")
        before = self.snapshots(self.home_of(root), vst3)
        code = self.run(root, vst3)
        self.check("a read-only file system", root, code, before, "folderNotWritable", vst3)

    def outcome_of(self, root):
        """The reason, path and figures of the log's outcome line, or None."""
        for line in reversed(read_lines(os.path.join(root, "install.log"))):
            match = re.search(r"outcome: (\w+)(?: \(\w+\))? at \"([^\"]*)\"(?:, (\d+) bytes needed, (-?\d+) free)?", line)
            if match:
                return match.group(1), match.group(2), int(match.group(3) or 0), int(match.group(4) or 0)
        return None

    def volume_out_of_entries(self, volumes):
        """The VST3 folder on a file system with bytes free and no inode left: refused before a byte is
        written, as out of room for files, not of bytes."""
        root = self.new_root("no-inodes")
        vst3 = volumes.mount("no-inodes", 64, inodes=64)
        volumes.use_every_inode("no-inodes")
        before = self.snapshots(self.home_of(root), vst3)
        code = self.run(root, vst3)
        self.check("no inodes left on the VST3 disk", root, code, before, "noRoomForFiles", vst3)

    def temporary_out_of_entries(self, volumes):
        """The temporary folder on a file system with no inode left: the work folder cannot even be made."""
        root = self.new_root("tmp-no-inodes")
        tmp = volumes.mount("tmp-no-inodes", 64, inodes=64, vst3=False)
        volumes.use_every_inode("tmp-no-inodes")
        before = self.snapshots(self.home_of(root))
        code = self.run(root, self.vst3_of(root), {"TMPDIR": tmp})
        self.check("no inodes left on the temporary disk", root, code, before, "noRoomForFiles", tmp, tmp=tmp)

    def temporary_drive_failed(self, volumes):
        """The temporary folder on a file system that has shut down (EXT4_IOC_SHUTDOWN): I/O errors."""
        root = self.new_root("tmp-shut-down")
        tmp = volumes.mount("tmp-shut-down", 128, vst3=False)
        volumes.shut_down("tmp-shut-down")
        before = self.snapshots(self.home_of(root))
        code = self.run(root, self.vst3_of(root), {"TMPDIR": tmp})
        self.check("a temporary disk giving I/O errors", root, code, before, "driveFailed", tmp, tmp=None)

    def destination_dies_while_checked(self, volumes):
        """The VST3 disk shuts down as the installed bundle's first file is read for its digest."""
        root = self.new_root("vst3-dies")
        vst3 = volumes.mount("vst3-dies", 64)
        before = self.snapshots(self.home_of(root))
        process = self.start(root, vst3, {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": vst3, "FAULT_OPS": "open_read",
                                          "FAULT_STOP_AT": "1\topen_read\t<root>/Solar Canyon.vst3/Contents/Info.plist"})
        if not runs.wait_until_stopped(process):
            self.fail("a destination that dies while checked", "the run did not stop at the installed file")
        volumes.shut_down("vst3-dies")
        process.send_signal(signal.SIGCONT)
        code = process.wait(120)
        # The dead disk cannot be looked at, nor the new bundle taken off it, which the run names; the
        # home, on another, is as it was.
        self.check("a destination drive that dies while the installed files are checked", root, code, before,
                   "newVersionLeftInPlace", os.path.join(vst3, "Solar Canyon.vst3"), exact=True)

    def destination_yanked(self, volumes):
        """The VST3 disk is pulled (unmounted at once, as umount -l does) as the first item is swapped in:
        its folder is gone, which is a drive that failed, not a fault of the installer's."""
        root = self.new_root("vst3-yanked")
        vst3 = volumes.mount("vst3-yanked", 64)
        before = self.snapshots(self.home_of(root))
        process = self.start(root, vst3, {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": vst3, "FAULT_OPS": "rename",
                                          "FAULT_STOP_AT": "1"})
        if not runs.wait_until_stopped(process):
            self.fail("a destination drive that is pulled", "the run did not stop at its first move")
        subprocess.run(["umount", "-l", volumes.mounts.pop("vst3-yanked")], check=True)
        process.send_signal(signal.SIGCONT)
        self.check("a destination drive pulled during the swap", root, process.wait(120), before, "driveFailed",
                   vst3, exact=True)

    def stale_fuse_mount(self, volumes):
        """The VST3 folder on a FUSE mount whose process has died (bindfs killed): every call on it fails
        with ENOTCONN, "Transport endpoint is not connected". Skipped where bindfs is not installed."""
        if not shutil.which("bindfs") or not os.path.exists("/dev/fuse"):
            return
        root = self.new_root("stale-fuse")
        source = os.path.join(self.scratch, "fuse-source")
        point = os.path.join(self.scratch, "fuse.mnt")
        os.makedirs(os.path.join(source, "VST3"))
        os.makedirs(point)
        server = subprocess.Popen(["bindfs", "-f", source, point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        vst3 = os.path.join(point, "VST3")
        try:
            wait_for(lambda: os.path.isdir(vst3))
            server.kill()
            server.wait()
            before = self.snapshots(self.home_of(root))
            code = self.run(root, vst3)
        finally:
            subprocess.run(["fusermount", "-u", "-z", point], stderr=subprocess.DEVNULL)
        self.check("a stale FUSE mount", root, code, before, "driveFailed", vst3)

    def near_limit(self, volumes, kind, megabytes=48):
        """The VST3 folder alone on a disk filled to leave the needs the check counts, plus or minus a few
        blocks: each run refuses up front, writing nothing there, or succeeds."""
        case = "near the limit on " + kind
        name = "near-" + kind
        vst3 = volumes.mount(name, megabytes, kind=kind)
        volumes.fill(name, 0)
        root = self.new_root(name + "-measure")
        self.run(root, vst3)
        outcome = self.outcome_of(root)
        if not outcome or outcome[0] != "notEnoughSpace" or outcome[2] <= 0:
            self.fail(case, "a full disk gave %r, not the needs" % (outcome,))
            return
        needed = outcome[2]
        steps = 0

        for headroom in range(-64 << 10, (256 << 10) + 1, 16 << 10):
            volumes.fill(name, needed + headroom)
            root = self.new_root("%s-%d" % (name, headroom))
            before = runs.snapshot(vst3)
            code = self.run(root, vst3)
            outcome = self.outcome_of(root)
            steps += 1

            if code == 0:
                if not os.path.isdir(os.path.join(vst3, "Solar Canyon.vst3")) or len(os.listdir(vst3)) != 1:
                    self.fail(case, "headroom %d: exit 0, yet the VST3 folder holds %r" % (headroom, os.listdir(vst3)))
                for entry in os.listdir(vst3):
                    shutil.rmtree(os.path.join(vst3, entry))
            elif code == 3 and any(" extracted " in line for line in read_lines(os.path.join(root, "install.log"))):
                self.fail(case, "headroom %d: %r after the space check passed" % (headroom, outcome))
            elif code == 3 and outcome and outcome[0] == "notEnoughSpace" and runs.snapshot(vst3) == before:
                if headroom >= 0:
                    self.fail(case, "headroom %d over the needs, yet refused" % headroom)
            else:
                self.fail(case, "headroom %d: exit %d, %r" % (headroom, code, outcome))

        self.checked.append((case + " (%d fills, needs %d bytes)" % (steps, needed), "notEnoughSpace or none"))

    def near_limit_ext4(self, volumes):
        self.near_limit(volumes, "ext4")

    def near_limit_tmpfs(self, volumes):
        self.near_limit(volumes, "tmpfs")

    def near_limit_xfs(self, volumes):
        """xfs and btrfs where their mkfs tools are installed (xfsprogs, btrfs-progs), at their smallest."""
        if shutil.which("mkfs.xfs"):
            self.near_limit(volumes, "xfs", 320)

    def near_limit_btrfs(self, volumes):
        if shutil.which("mkfs.btrfs"):
            self.near_limit(volumes, "btrfs", 128)

    def staged_copies_shared(self, volumes, kind, megabytes):
        """The extraction folder and the VST3 folder on one disk. Where copies share their blocks (xfs,
        btrfs), staging the bundle there is counted as about nothing beyond the extraction, and a disk filled
        to leave what the check counts, plus 256 KB, takes the installation; elsewhere (ext4) the staged
        bundle's bytes are counted a second time."""
        case = "the extraction and the VST3 folder on one %s disk" % kind
        name = "shared-" + kind
        vst3 = volumes.mount(name, megabytes, kind=kind)
        tmp = os.path.join(os.path.dirname(vst3), "tmp")
        os.makedirs(tmp, mode=0o700)
        # Less than either need, and room for the check's two empty files.
        volumes.fill(name, 4 << 20)
        needs = {}
        for where, folder in (("both", vst3), ("extraction alone", None)):
            root = self.new_root("%s-%s" % (name, where.split()[0]))
            self.run(root, folder or self.vst3_of(root), {"TMPDIR": tmp})
            outcome = self.outcome_of(root)
            if not outcome or outcome[0] != "notEnoughSpace":
                self.fail(case, "a full disk gave %r, not the needs" % (outcome,))
                return
            needs[where] = outcome[2]
        with zipfile.ZipFile(self.archive) as archive:
            bundle = sum(info.file_size for info in archive.infolist() if info.filename.startswith("VST3/"))
        staging = needs["both"] - needs["extraction alone"]
        shared = kind in ("xfs", "btrfs")
        if shared and staging > bundle // 4 or not shared and staging < bundle:
            self.fail(case, "staging the %d-byte bundle is counted as %d bytes" % (bundle, staging))
        if shared:
            volumes.fill(name, needs["both"] + (256 << 10))
            root = self.new_root(name + "-installed")
            code = self.run(root, vst3, {"TMPDIR": tmp})
            if code != 0 or os.listdir(vst3) != ["Solar Canyon.vst3"]:
                self.fail(case, "with what the check counts free: exit %d, %r, the VST3 folder holds %r"
                          % (code, self.outcome_of(root), os.listdir(vst3)))
        self.checked.append((case + " (staging counted as %d bytes of %d)" % (staging, bundle), "none"))

    def staged_copies_shared_xfs(self, volumes):
        if shutil.which("mkfs.xfs"):
            self.staged_copies_shared(volumes, "xfs", 320)

    def staged_copies_shared_btrfs(self, volumes):
        if shutil.which("mkfs.btrfs"):
            self.staged_copies_shared(volumes, "btrfs", 160)

    def staged_copies_copied_ext4(self, volumes):
        self.staged_copies_shared(volumes, "ext4", 96)

    def needs_summed(self, volumes):
        """The temporary folder and the VST3 folder on one disk with room for either alone, not both: the
        needs of both are summed and the run is refused before anything is written."""
        case = "two folders' needs on one disk summed"
        tmp = volumes.mount("summed", 160, vst3=False)
        vst3 = os.path.join(os.path.dirname(tmp), "VST3")
        os.makedirs(vst3)
        volumes.fill("summed", 0)
        root = self.new_root("summed-measure")
        self.run(root, self.vst3_of(root), {"TMPDIR": tmp})
        work = self.outcome_of(root)
        root = self.new_root("summed-measure-vst3")
        self.run(root, vst3)
        staging = self.outcome_of(root)
        if not work or not staging or work[0] != "notEnoughSpace" or staging[0] != "notEnoughSpace":
            self.fail(case, "could not measure the needs: %r, %r" % (work, staging))
            return
        volumes.fill("summed", max(work[2], staging[2]) + (64 << 10))
        root = self.new_root("summed")
        before = self.snapshots(self.home_of(root), vst3)
        code = self.run(root, vst3, {"TMPDIR": tmp})
        # The shortfall names the first folder of the needs on that disk: the temporary one.
        self.check(case, root, code, before, "notEnoughSpace", tmp, tmp=tmp)
        if any(" extracted " in line for line in read_lines(os.path.join(root, "install.log"))):
            self.fail(case, "the run extracted the payload before it found the disk too small")


class Volumes:
    """ext4 file systems on loop devices, each mounted with a VST3 folder at its top; none reserves
    blocks for root, so the installer, run as root, sees what a user would."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.mounts = {}

    def available(self):
        return os.geteuid() == 0 and shutil.which("losetup") and subprocess.run(
            ["losetup", "--find"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def mount(self, name, megabytes, inodes=None, vst3=True, kind="ext4"):
        """A fresh file system with a VST3 folder at its top (or, with vst3=False, a "tmp" folder for the
        temporary files), whose path it returns."""
        point = os.path.join(self.scratch, name + ".mnt")
        os.makedirs(point)

        if kind == "tmpfs":
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % megabytes, "tmpfs", point], check=True)
        elif kind in ("xfs", "btrfs"):
            image = os.path.join(self.scratch, name + ".img")
            with open(image, "wb") as f:
                f.truncate(megabytes << 20)
            subprocess.run(["mkfs." + kind, "-q", "-f", image], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["mount", "-o", "loop", image, point], check=True)
        else:
            image = os.path.join(self.scratch, name + ".img")
            with open(image, "wb") as f:
                f.truncate(megabytes << 20)
            subprocess.run(["mkfs.ext4", "-q", "-m", "0"] + (["-N", str(inodes)] if inodes else []) + [image], check=True)
            subprocess.run(["mount", "-o", "loop", image, point], check=True)
            shutil.rmtree(os.path.join(point, "lost+found"))

        self.mounts[name] = point
        folder = os.path.join(point, "VST3" if vst3 else "tmp")
        os.makedirs(folder)
        os.chmod(folder, 0o700 if not vst3 else 0o755)
        return folder

    def use_every_inode(self, name):
        """Empty files until the file system has no inode left; its bytes stay free."""
        folder = os.path.join(self.mounts[name], "inodes")
        os.makedirs(folder)
        for i in range(1 << 20):
            try:
                os.close(os.open(os.path.join(folder, str(i)), os.O_CREAT | os.O_WRONLY, 0o600))
            except OSError:
                break

    def shut_down(self, name):
        """EXT4_IOC_SHUTDOWN without flushing the log: from now on every call on it fails with EIO."""
        fd = os.open(self.mounts[name], os.O_RDONLY)
        try:
            fcntl.ioctl(fd, 0x8004587D, (2).to_bytes(4, "little"))
        finally:
            os.close(fd)

    def fill(self, name, leave):
        """Fills the file system with one file until `leave` bytes (rounded down to its block) are free
        for a user."""
        point = self.mounts[name]
        filler = os.path.join(point, "filler")
        if os.path.exists(filler):
            os.remove(filler)
        with open(filler, "wb") as f:
            pass
        for _ in range(32):
            space = os.statvfs(point)
            free = space.f_bavail * space.f_frsize
            difference = free - leave
            if 0 <= difference < space.f_frsize:
                break
            current = os.path.getsize(filler)
            with open(filler, "r+b") as f:
                if difference < 0:
                    f.truncate(max(0, current + difference - space.f_frsize + 1) // space.f_frsize * space.f_frsize)
                else:
                    # The file's own metadata takes blocks too: ask for less each time it does not fit.
                    for ask in (difference, difference * 15 // 16, difference // 2):
                        try:
                            os.posix_fallocate(f.fileno(), current, ask // space.f_frsize * space.f_frsize or space.f_frsize)
                            break
                        except OSError:
                            continue
            os.sync()

    def make_read_only(self, name):
        subprocess.run(["mount", "-o", "remount,ro", self.mounts[name]], check=True)

    def remount(self, name):
        """Unmounts an ext4 file system, checks it and mounts it again, as a restart would: what reached its
        journal is there."""
        image = os.path.join(self.scratch, name + ".img")
        subprocess.run(["umount", self.mounts[name]], check=True)
        subprocess.run(["e2fsck", "-fy", image], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A loop device of its own: mount -o loop would take up the old one again, and with it the shut
        # down file system, while a mount namespace that another test made still holds it.
        device = subprocess.run(["losetup", "--find", "--show", image], check=True, capture_output=True,
                                text=True).stdout.strip()
        subprocess.run(["mount", device, self.mounts[name]], check=True)
        subprocess.run(["losetup", "--detach", device])

    def unmount_all(self):
        for point in self.mounts.values():
            subprocess.run(["umount", point])


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError:
        return []


def names(told, path_part, exact):
    return told == path_part if exact else path_part in told


def outcome_path(line, reason):
    """The path that a log's outcome line of this reason names; None when it is another line."""
    match = re.match(r'[0-9.]+ s\s+outcome: ' + reason + r'(?: \(\w+\))? at "([^"]*)"', line)
    return match.group(1) if match else None


def wait_for(condition, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)


def flip_payload_byte(executable, archive, copy):
    """A copy of the executable with one byte changed in the middle of the largest payload file's data."""
    with open(executable, "rb") as f:
        program = bytearray(f.read())
    with open(archive, "rb") as f:
        payload = f.read()

    start = program.find(payload)
    assert start >= 0, "the payload archive is not in the executable"

    with zipfile.ZipFile(archive) as z:
        largest = max(z.infolist(), key=lambda info: info.compress_size)

    local = largest.header_offset
    name_length = int.from_bytes(payload[local + 26:local + 28], "little")
    extra_length = int.from_bytes(payload[local + 28:local + 30], "little")
    data = local + 30 + name_length + extra_length
    program[start + data + largest.compress_size // 2] ^= 0x01

    with open(copy, "wb") as f:
        f.write(program)
    os.chmod(copy, 0o755)


def main(arguments):
    executable, fault_shim, archive, rollback_shim, group = arguments
    reasons = Reasons(executable, fault_shim, rollback_shim, archive)

    try:
        if group == "plain":
            # Root reads and writes what permissions refuse; these drop the capabilities that let it.
            as_root = (reasons.read_only_parent, reasons.removal_of_an_unreadable_file,
                       reasons.read_only_caches) if os.geteuid() == 0 else ()
            for case in (reasons.file_in_the_way, reasons.dangling_link, reasons.link_to_a_deleted_folder,
                         reasons.mount_point_gone, reasons.lock_held, reasons.damaged_copy,
                         reasons.termination_signal, reasons.exception, reasons.move_back_refused,
                         reasons.move_back_refused_three_times,
                         reasons.new_items_left_in_place) + as_root:
                case()
        else:
            volumes = Volumes(reasons.scratch)
            if not volumes.available():
                print("Failure reasons on volumes: skipped, loop devices are refused here")
                return 77
            try:
                for case in (reasons.volume_full_before, reasons.volume_filling, reasons.volume_read_only,
                             reasons.volume_out_of_entries, reasons.temporary_out_of_entries,
                             reasons.temporary_drive_failed, reasons.destination_dies_while_checked,
                             reasons.needs_summed, reasons.near_limit_ext4, reasons.near_limit_tmpfs,
                             reasons.near_limit_xfs, reasons.near_limit_btrfs, reasons.stale_fuse_mount,
                             reasons.destination_yanked, reasons.staged_copies_shared_xfs,
                             reasons.staged_copies_shared_btrfs, reasons.staged_copies_copied_ext4):
                    case(volumes)
            finally:
                volumes.unmount_all()
    finally:
        shutil.rmtree(reasons.scratch, ignore_errors=True)

    for case, reason in reasons.checked:
        print("  %-26s %s" % (reason, case))
    print("Failure reasons (%s): %d cases, %d failure(s)" % (group, len(reasons.checked), reasons.failures))
    return 1 if reasons.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
