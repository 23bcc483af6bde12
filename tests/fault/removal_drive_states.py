"""Crash states of a removal whose VST3 folder lies on a drive of its own, apart from the journal: on
one file system a later flush writes out every earlier rename with it, so only a second drive shows
whether the removal flushed each folder it changed before it committed.

The drive is an ext4 image mounted inside the run's root with a journal commit interval of ten minutes,
so that nothing but the removal's own flushes puts its renames on the disk. An installation is made
onto it, then the removal is stopped by the fault shim before each of its renames, removals and
flushes; the image is copied at once, repaired by e2fsck, mounted read-only and judged: before the
commit the bundle is whole at its place or whole under this run's ".old-" name; after it (the journal
says the removal is done), it is no longer at its place, since a power cut then would leave the
bundle installed with a journal that the next run finishes by deleting what is aside.

Used by removal_crash_states.py, which prints these states beside its own.
"""

import os
import shutil
import signal

from crash_states import CHANGING_OPERATIONS, Refused, command, copy_image_at_rest, mount, read_crash_copy, unmount
from installruns import (VST3_FOLDER, WORK_FOLDER_PREFIX, read_log, run_parallel, snapshot, subtree,
                         faults_made, wait_until_stopped)
from maintenance import UNINSTALL, run_mode, start_mode
from removal_proofs import classify

DRIVE_BYTES = 64 * 1024 * 1024
DRIVE = "VST3 drive"
# The first calls that a removal makes once it has committed; from there on, the bundle must have left
# its place on the disk.
AFTER_COMMIT = ("commit: give the items up", "commit: delete the items", "commit: remove the record")


class Drive:
    """A run's root on the scratch disk with its VST3 folder on an ext4 image mounted inside it."""

    def __init__(self, installer, scratch, name):
        self.root = os.path.join(scratch, name)
        self.image = self.root + ".img"
        self.copy = self.root + "-crash.img"
        self.copy_mount_point = self.root + "-crash"
        self.mount_point = os.path.join(self.root, DRIVE)
        self.mounted = False
        for folder in ("home", "tmp", DRIVE):
            os.makedirs(os.path.join(self.root, folder))
        os.makedirs(self.copy_mount_point)
        with open(self.image, "wb") as image:
            image.truncate(DRIVE_BYTES)
        code, output = command(["mkfs.ext4", "-q", "-F", self.image])
        if code != 0:
            raise Refused("mkfs.ext4 failed: " + output)
        mount(self.image, self.mount_point, "commit=600")
        self.mounted = True
        self.vst3 = os.path.join(self.mount_point, VST3_FOLDER)
        if installer.run(self.root, vst3=self.vst3) != 0:
            raise RuntimeError("the installation onto the drive failed")
        command(["sync", "-f", self.mount_point])

    def crash_copy(self):
        """The drive's entries on a repaired, read-only copy of its image; None and the problem when the
        copy cannot be read."""
        problem = copy_image_at_rest(self.image, self.mount_point, self.copy)
        if problem:
            return None, problem
        _, entries, problem = read_crash_copy(self.copy, self.copy_mount_point, "")
        return entries, problem

    def close(self):
        if self.mounted:
            unmount(self.mount_point)
            self.mounted = False
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.copy_mount_point, ignore_errors=True)
        for image in (self.image, self.copy):
            if os.path.exists(image):
                os.remove(image)


def bundle_state(entries, whole):
    bundle = os.path.join(VST3_FOLDER, "Solar Canyon.vst3")
    current = subtree(entries, bundle)
    if current:
        return "whole at its place" if current == whole else "DAMAGED at its place"
    aside = [p for p in entries if p.startswith(bundle + ".old-") and p.count("/") == bundle.count("/")]
    if aside:
        return "whole under .old-" if subtree(entries, aside[0]) == whole else "DAMAGED under .old-"
    return "gone or given up"


ALLOWED = {False: {"whole at its place", "whole under .old-"},
           True: {"whole under .old-", "gone or given up"}}


def take_states(installer, scratch, jobs):
    """Counts the removal's calls on a drive of its own, then takes the state at each changing one.
    Returns rows of (step, committed, bundle state, problems)."""
    counting = Drive(installer, scratch, "drive-count")
    try:
        whole = subtree(snapshot(counting.mount_point), os.path.join(VST3_FOLDER, "Solar Canyon.vst3"))
        log = os.path.join(scratch, "drive-calls.log")
        code, _ = run_mode(installer, counting.root, UNINSTALL + ["/VST3DIR=" + counting.vst3],
                           {"FAULT_OPS": ",".join(CHANGING_OPERATIONS), "FAULT_LOG": log})
        if code != 0:
            raise RuntimeError("the removal from the drive exited %d" % code)
        calls = [c for c in classify(read_log(log, counting.root))
                 if c.op in CHANGING_OPERATIONS and WORK_FOLDER_PREFIX not in c.path + "\t" + c.second]
        counted_root = counting.root
        commit = next(i for i, c in enumerate(calls) if c.step in AFTER_COMMIT)
    finally:
        counting.close()

    def take(numbered):
        number, call = numbered
        drive = Drive(installer, scratch, "drive%04d" % number)
        committed = number >= commit
        try:
            report = os.path.join(drive.root, "stop.report")
            process = start_mode(installer, drive.root, UNINSTALL + ["/VST3DIR=" + drive.vst3],
                                 {"FAULT_OPS": ",".join(CHANGING_OPERATIONS),
                                  "FAULT_STOP_AT": call.point(counted_root), "FAULT_REPORT": report})
            problems = []
            entries = None
            if wait_until_stopped(process, 60):
                entries, problem = drive.crash_copy()
                if problem:
                    problems.append(problem)
                process.send_signal(signal.SIGCONT)
            else:
                problems.append("the run never stopped there")
            code = process.wait(300)
            if code != 0:
                problems.append("the run exited %d" % code)
            hit = faults_made(report, "stopped")
            if not hit or hit[0].key(drive.root) != call.key(counted_root):
                problems.append("the stop fell on %s instead" % (hit[0].key(drive.root) if hit else "no call"))
            state = bundle_state(entries, whole) if entries is not None else "unread"
            if entries is not None and state not in ALLOWED[committed]:
                problems.append("%s %s the commit" % (state, "after" if committed else "before"))
            return call, committed, state, problems
        finally:
            drive.close()

    return run_parallel(take, list(enumerate(calls)), jobs)
