"""Entries swapped between the run's look at them and its open or its next use: an update of an older
installation in a throwaway home stands still (the fault shim's FAULT_STOP_AT) right before one call, the
entry that call names is swapped, and the run goes on. Each row names the call and what it must hold:

  private     the open of the installer's private folder in the caches folder, right after the run made it: the
              folder is swapped for a link to a folder of the user's elsewhere; that folder must keep its
              mode and hold nothing new
  extraction  the open of a folder the extraction has just made in the run's private work folder: the folder is
              swapped for a link to a folder of the user's elsewhere; that folder must keep its mode and hold
              nothing new (only the user's own programs can reach into the work folder)
  walk        the open of the VST3 folder on the walk from "/", after the walk looked at it: the folder is
              swapped for a copy; the run must fail, having installed nothing into the copy
  placed      the flush of the VST3 folder after the items were moved in: the folder the run holds is moved
              away and a copy put at its path; the run must fail, not commit items no longer at their path
  carried     the open of a file of the user's carried from the previous bundle into the new one: the file is
              swapped for a link to a private file elsewhere; no byte of that file may reach the new bundle
  deletion    the open of the previous bundle's Contents folder as the commit deletes it: another user's folder
              holding a file of the running user's is swapped in; that file must stay (a folder of the user's
              own would go, as it would have a moment earlier: the deletion's second pass takes it)

Usage: look_and_open.py INSTALLER SHIM ARCHIVE
"""

import os
import re
import shutil
import signal
import sys

from installruns import VST3_FOLDER, WORK_FOLDER_PREFIX, Installer, Scratch, make_template, read_log, wait_until_stopped

SECRET = b"a private file outside the items\n"
USERS_FILE = b"the user's file in another user's folder\n"
OTHER_USER = 54341
SKIPPED = 77


def vst3(root):
    return os.path.join(root, "home", VST3_FOLDER)


def work_folder(root):
    return [os.path.join(root, "tmp", n) for n in os.listdir(os.path.join(root, "tmp")) if n.startswith(WORK_FOLDER_PREFIX)][0]


def shared(root):
    return os.path.join(root, "home", "Shared")


def link_to_shared(made):
    """The swap of a folder the run has just made, at made (root), for a link to the user's shared folder."""
    def swap(root):
        os.makedirs(shared(root))
        os.chmod(shared(root), 0o755)
        os.rmdir(made(root))
        os.symlink(shared(root), made(root))
    return swap


def installer_folder(root):
    return os.path.join(root, "cache", "KORVEL SOLAR CANYON Installer")


def shared_kept(root, code):
    mode = os.lstat(shared(root)).st_mode & 0o7777
    problems = [] if mode == 0o755 else ["the user's folder the link led to is now %o" % mode]
    return problems + ["the user's folder the link led to now holds " + n for n in os.listdir(shared(root))]


def swap_for_copy(root):
    folder = vst3(root)
    os.rename(folder, folder + ".moved")
    shutil.copytree(folder + ".moved", folder, symlinks=True)


def swap_for_link(root):
    skin = [os.path.join(d, "Legacy Skin.png") for d, _, files in os.walk(vst3(root)) if "Legacy Skin.png" in files][0]
    secret = os.path.join(root, "secret")
    with open(secret, "wb") as f:
        f.write(SECRET)
    os.chmod(secret, 0o600)
    os.rename(skin, skin + ".aside")
    os.symlink(secret, skin)


def swap_for_users_folder(root):
    contents = [os.path.join(vst3(root), n, "Contents") for n in os.listdir(vst3(root)) if ".old-" in n][0]
    os.rename(contents, os.path.join(root, "moved Contents"))
    os.makedirs(contents)
    with open(os.path.join(contents, "mine.txt"), "wb") as f:
        f.write(USERS_FILE)
    os.chown(contents, OTHER_USER, OTHER_USER)


def nothing_in_copy(root, code):
    problems = [] if code != 0 else ["the run exits 0"]
    made = [n for n in os.listdir(vst3(root)) if ".new-" in n or ".old-" in n]
    return problems + ["made in the copy: " + n for n in made]


def failed(root, code):
    return [] if code != 0 else ["the run exits 0 with its items moved away from their path"]


def secret_kept(root, code):
    leaked = []
    for folder, _, files in os.walk(os.path.join(root, "home")):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read() == SECRET:
                        leaked.append("the private file's bytes are in " + os.path.relpath(path, root))
    return leaked


def users_file_kept(root, code):
    kept = any("mine.txt" in files for _, _, files in os.walk(vst3(root)))
    return [] if kept else ["the file of the user's in the folder swapped in was deleted"]


# name, the first call to stand still before (its operation, and what its path must be), the swap, the check.
ROWS = (
    ("private", "open_read", lambda c, root: c.path == installer_folder(root), link_to_shared(installer_folder), shared_kept),
    ("extraction", "open_read", lambda c, root: re.search("/tmp/" + WORK_FOLDER_PREFIX + "[0-9a-f]{32}/AU$", c.path),
     link_to_shared(lambda root: os.path.join(work_folder(root), "AU")), shared_kept),
    ("walk", "open_read", lambda c, root: c.path == vst3(root), swap_for_copy, nothing_in_copy),
    ("placed", "flush", lambda c, root: c.path == vst3(root), swap_for_copy, failed),
    ("carried", "open_read", lambda c, root: c.path.endswith("/Legacy Skin.png") and ".new-" not in c.path,
     swap_for_link, secret_kept),
    ("deletion", "open_read", lambda c, root: re.search(r"\.vst3\.old-[0-9a-f]{32}/Contents$", c.path),
     swap_for_users_folder, users_file_kept),
)


def counted_calls(installer, scratch, template):
    root = scratch.new_root(template)
    log = os.path.join(root, "calls.log")
    code = installer.run(root, {"FAULT_LOG": log})
    calls = read_log(log, root)
    shutil.rmtree(root, ignore_errors=True)
    if code != 0:
        raise RuntimeError("the counted update exits %d" % code)
    return calls, root


def one_row(installer, scratch, template, point, swap, check):
    root = scratch.new_root(template)
    process = installer.start(root, {"FAULT_STOP_AT": point})
    if not wait_until_stopped(process):
        process.wait()
        return ["the run did not stop there"], None
    swap(root)
    os.kill(process.pid, signal.SIGCONT)
    code = process.wait(60)
    problems = check(root, code)
    shutil.rmtree(root, ignore_errors=True)
    return problems, code


def main():
    if os.geteuid() != 0:
        print("Look and open: skipped, another user's folder is not to be had here")
        return SKIPPED

    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    scratch = Scratch(1, 8 * os.path.getsize(installer.archive))
    problems = []

    try:
        template = make_template(scratch)
        calls, counted_root = counted_calls(installer, scratch, template)
        for name, op, matches, swap, check in ROWS:
            chosen = [c for c in calls if c.op == op and matches(c, counted_root)]
            if not chosen:
                problems.append("%s: the counted update makes no such call" % name)
                continue
            found, code = one_row(installer, scratch, template, chosen[0].point(counted_root), swap, check)
            problems += ["%s: %s" % (name, p) for p in found]
            print("%-10s exit %s, %s" % (name, code, "held" if not found else "NOT HELD"))
    finally:
        scratch.remove()

    for problem in problems:
        print("NOT HELD: " + problem)
    print("Look and open: %d rows, %d problems." % (len(ROWS), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
