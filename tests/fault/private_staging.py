"""Staging that no one else can reach: root installs over an older installation whose VST3 and Components
folders are root's but open to a group (2775), and a member of that group (a second uid, through setpriv)
looks into the run's staging folders while the run stands still right before its first move in, when every
staged copy is whole beside its destination.

Each staging folder (the ".new-" name beside an item) must be a folder of root's with mode 0700, and the
group member must reach nothing of what it holds: neither list it, nor read the staged plug-in executable,
nor move the staged copy away. The run then goes on and must exit 0 with the payload exact and no ".new-"
name left.

Needs root, for the second user; exits 77 without it.

Usage: private_staging.py INSTALLER SHIM ARCHIVE
"""

import os
import shutil
import signal
import subprocess
import sys

import payload_items
from installruns import (DESTINATIONS, Installer, Scratch, check_payload_installed, make_template, read_log,
                         snapshot, wait_until_stopped)

MEMBER = 54331
GROUP = 54330
SYSTEM_PYTHON = "/usr/bin/python3"
SKIPPED = 77
PLUGIN_DESTINATIONS = DESTINATIONS[:2]

# The group member's side: each way into a staging folder it manages, named one a line.
REACH = r"""
import os, sys
for staging in sys.argv[1:]:
    copy = os.path.join(staging, os.path.basename(staging).rsplit(".new-", 1)[0])
    tries = {"listed": lambda: os.listdir(staging),
             "read the executable": lambda: open(os.path.join(copy, "Contents", "MacOS", "Solar Canyon"), "rb").read(1),
             "moved the copy away": lambda: os.rename(copy, staging + ".taken")}
    for what, attempt in tries.items():
        try:
            attempt()
            print("%s: %s" % (staging, what))
        except OSError:
            pass
"""


def open_to_the_group(root):
    for destination in PLUGIN_DESTINATIONS:
        folder = os.path.dirname(os.path.join(root, "home", destination))
        os.chown(folder, 0, GROUP)
        os.chmod(folder, 0o2775)


def move_in_point(installer, scratch, template):
    """The first move of a staged copy into its place, as a counted run makes it."""
    root = scratch.new_root(template)
    open_to_the_group(root)
    log = os.path.join(root, "calls.log")
    installer.run(root, {"FAULT_LOG": log})
    calls = [c for c in read_log(log, root)
             if c.op == "rename" and payload_items.STAGED_MARKER in c.path and c.second in
             [os.path.join(root, "home", d) for d in DESTINATIONS]]
    shutil.rmtree(root, ignore_errors=True)
    return calls[0].point(root) if calls else None


def staging_folders(root):
    folders = []
    for destination in PLUGIN_DESTINATIONS:
        item = os.path.join(root, "home", destination)
        folder = os.path.dirname(item)
        folders += [os.path.join(folder, n) for n in os.listdir(folder)
                    if n.startswith(os.path.basename(item) + payload_items.STAGED_MARKER)]
    return folders


def not_private(folder):
    info = os.lstat(folder)
    if not os.path.isdir(folder) or os.path.islink(folder) or info.st_uid != 0 or info.st_mode & 0o7777 != 0o700:
        return ["%s is not root's private folder (uid %d, mode %o)" % (folder, info.st_uid, info.st_mode & 0o7777)]
    return []


def main():
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("Private staging: skipped, a second user is not to be had here")
        return SKIPPED

    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    scratch = Scratch(1, 8 * os.path.getsize(installer.archive))
    os.chmod(scratch.folder, 0o755)
    problems, reached, folders, code = [], [], [], None

    try:
        template = make_template(scratch)
        point = move_in_point(installer, scratch, template)
        if point is None:
            raise RuntimeError("the counted installation moved nothing in from a staged name")

        root = scratch.new_root(template)
        open_to_the_group(root)
        process = installer.start(root, {"FAULT_STOP_AT": point})
        if not wait_until_stopped(process):
            process.wait()
            problems.append("the run did not stop before its first move in")
        else:
            folders = staging_folders(root)
            if len(folders) != len(PLUGIN_DESTINATIONS):
                problems.append("%d staging folders in the plug-in folders" % len(folders))
            for folder in folders:
                problems += not_private(folder)
            reach = subprocess.run(["setpriv", "--reuid=%d" % MEMBER, "--regid=%d" % MEMBER, "--groups=%d" % GROUP,
                                    SYSTEM_PYTHON, "-c", REACH] + folders, capture_output=True, text=True, timeout=30)
            reached = reach.stdout.splitlines()
            problems += ["the group member " + line for line in reached]
            os.kill(process.pid, signal.SIGCONT)
            code = process.wait(60)
            if code != 0:
                problems.append("the run exits %d" % code)
            problems += check_payload_installed(installer, snapshot(os.path.join(root, "home")))
            left = staging_folders(root)
            if left:
                problems.append("left: " + ", ".join(left))
    finally:
        scratch.remove()

    for problem in problems:
        print("NOT HELD: " + problem)
    print("Private staging: %d staging folders beside the plug-in items in 2775 group folders, the group member "
          "reached %d of %d ways in (listing, reading the executable, moving the copy away); the run exits %s; "
          "%d problems." % (len(folders), len(reached), 3 * len(folders), code, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
