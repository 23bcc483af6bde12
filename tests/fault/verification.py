"""The findings of /VERIFY: an installation over an older one, damaged in one way per case and verified in
a copy of its own. Each case must print exactly its lines on standard output, in order, and exit with its
code; the user's files around the items are never findings, and verifying changes nothing.

Usage: verification.py INSTALLER SHIM ARCHIVE
"""

import fcntl
import hashlib
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

import slow_drive
from installruns import Installer, Scratch, faults_not_made, lock_file, run_environment, snapshot, wait_until_stopped
from maintenance import VERIFY, installed_template, run_mode, start_mode

VST3 = "Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3"
AU = "Library/Audio/Plug-Ins/Components/Solar Canyon.component"
INSTRUCTIONS = "Library/Application Support/KORVEL/SOLAR CANYON/Instructions"
NOTICES = "Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt"
VST3_EXECUTABLE = VST3 + "/Contents/MacOS/Solar Canyon"
AU_EXECUTABLE = AU + "/Contents/MacOS/Solar Canyon"

# How often each signal is sent at each point of the reading; how long each read of the slow drive takes,
# and the line a check that a signal ended says.
SIGNAL_TRIES = 5
SLOW_READ_SECONDS = 2.5
CHECK_INTERRUPTED = "The check was interrupted before it ended. Nothing was changed. Run it again.\n"


def append(path):
    with open(path, "ab") as f:
        f.write(b"\n")


def write(path, text="added by hand\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    else:
        os.unlink(path)


def replace_with_link(path):
    remove(path)
    os.symlink("/nowhere", path)


def chmod(mode):
    return lambda path: os.chmod(path, mode)


def same_bytes_as_link(path):
    """The file replaced by a link to a copy of itself: the bytes match, the entry is not what was installed."""
    shutil.copy(path, path + ".copy")
    os.unlink(path)
    os.symlink(os.path.basename(path) + ".copy", path)


def folder_as_link(path):
    """The folder moved out of the item and linked back: every file reads the same through the link."""
    outside = os.path.join(os.path.dirname(path), "..", "..", "..", os.path.basename(path) + " elsewhere")
    shutil.move(path, outside)
    os.symlink(os.path.abspath(outside), path)


def file_instead_of_folder(path):
    shutil.rmtree(path)
    with open(path, "w") as f:
        f.write("a file where a folder belongs\n")


def fifo(path):
    remove(path)
    os.mkfifo(path)


def unix_socket(path):
    remove(path)
    listener = socket.socket(socket.AF_UNIX)
    here = os.getcwd()
    os.chdir(os.path.dirname(path))
    try:
        listener.bind(os.path.basename(path))
    finally:
        os.chdir(here)
        listener.close()


def device(path):
    remove(path)
    os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))


def sparse(path):
    """The file made a 4 GB sparse file: reading it whole would take seconds."""
    os.truncate(path, 4 << 30)


def odd_names(folder):
    """Two files the manifest does not list, with names that are one line only when escaped."""
    for name in (b"odd\nname", b"\xffname"):
        with open(os.path.join(os.fsencode(folder), name), "wb") as f:
            f.write(b"added by hand\n")


# Each case: its name, the damages (what is done to which path, relative to the home), the expected lines
# (finding and path) in the order they must come, the exit code, and the fault shim's settings, if any.
CASES = [
    ("whole installation", [], [], 0, None),
    ("a file changed", [(append, VST3 + "/Contents/Info.plist")],
     [("changed", VST3 + "/Contents/Info.plist")], 1, None),
    ("a file truncated", [(lambda p: open(p, "w").close(), NOTICES)], [("changed", NOTICES)], 1, None),
    ("a file missing", [(remove, INSTRUCTIONS + "/FR/Manual.pdf")],
     [("missing", INSTRUCTIONS + "/FR/Manual.pdf")], 1, None),
    ("a folder of files missing", [(remove, AU + "/Contents/Resources")],
     [("missing", AU + "/Contents/Resources/CHANGELOG_PL_EN.txt")], 1, None),
    ("an item missing", [(remove, AU)], [("missing", AU)], 1, None),
    ("every item missing", [(remove, VST3), (remove, AU), (remove, INSTRUCTIONS), (remove, NOTICES)],
     [("missing", VST3), ("missing", AU), ("missing", INSTRUCTIONS), ("missing", NOTICES)], 1, None),
    ("the execute bit lost", [(chmod(0o644), VST3_EXECUTABLE)], [("notExecutable", VST3_EXECUTABLE)], 1, None),
    ("execute lost for others only", [(chmod(0o754), AU_EXECUTABLE)], [("notExecutable", AU_EXECUTABLE)], 1, None),
    ("an executable changed and not executable", [(append, AU_EXECUTABLE), (chmod(0o600), AU_EXECUTABLE)],
     [("changed", AU_EXECUTABLE), ("notExecutable", AU_EXECUTABLE)], 1, None),
    ("an extra file", [(write, INSTRUCTIONS + "/EN/Notes.txt")],
     [("unexpected", INSTRUCTIONS + "/EN/Notes.txt")], 1, None),
    ("an extra hidden file", [(write, VST3 + "/Contents/.DS_Store")],
     [("unexpected", VST3 + "/Contents/.DS_Store")], 1, None),
    ("an extra folder with files in it", [(write, VST3 + "/Contents/Plugins/a/b.txt"),
                                          (write, VST3 + "/Contents/Plugins/c.txt")],
     [("unexpected", VST3 + "/Contents/Plugins")], 1, None),
    ("an extra link", [(lambda p: os.symlink("/etc", p), AU + "/Contents/Elsewhere")],
     [("unexpected", AU + "/Contents/Elsewhere")], 1, None),
    ("a file replaced by a folder", [(remove, INSTRUCTIONS + "/PL/License.txt"),
                                     (lambda p: os.makedirs(p), INSTRUCTIONS + "/PL/License.txt")],
     [("changed", INSTRUCTIONS + "/PL/License.txt")], 1, None),
    ("a file replaced by a link to the same bytes", [(same_bytes_as_link, VST3 + "/Contents/PkgInfo")],
     [("changed", VST3 + "/Contents/PkgInfo"), ("unexpected", VST3 + "/Contents/PkgInfo.copy")], 1, None),
    ("an item replaced by a link", [(replace_with_link, VST3)], [("changed", VST3)], 1, None),
    ("a folder replaced by a link to a copy of it", [(folder_as_link, AU + "/Contents/Resources")],
     [("changed", AU + "/Contents/Resources")], 1, None),
    ("a folder replaced by a file", [(remove, VST3 + "/Contents/_CodeSignature"),
                                     (write, VST3 + "/Contents/_CodeSignature")],
     [("missing", VST3 + "/Contents/_CodeSignature/CodeResources"), ("changed", VST3 + "/Contents/_CodeSignature")],
     1, None),
    ("the notices replaced by a folder", [(remove, NOTICES), (lambda p: os.makedirs(p), NOTICES)],
     [("changed", NOTICES)], 1, None),
    ("several damages, in the items' order", [(remove, NOTICES), (write, AU + "/extra"),
                                              (append, VST3 + "/Contents/MacOS/Solar Canyon")],
     [("changed", VST3_EXECUTABLE), ("unexpected", AU + "/extra"), ("missing", NOTICES)], 1, None),
    # What stands where a file belongs is looked at, never opened to wait on, and a file of another size is
    # never read: each ends within seconds.
    ("a FIFO where a file belongs", [(fifo, INSTRUCTIONS + "/EN/Manual.pdf")],
     [("changed", INSTRUCTIONS + "/EN/Manual.pdf")], 1, None),
    ("a socket where a file belongs", [(unix_socket, VST3 + "/Contents/PkgInfo")],
     [("changed", VST3 + "/Contents/PkgInfo")], 1, None),
    ("a device where a file belongs", [(device, NOTICES)], [("changed", NOTICES)], 1, None),
    ("a 4 GB sparse file where a file belongs", [(sparse, AU_EXECUTABLE)], [("changed", AU_EXECUTABLE)], 1, None),
    # A file name with a line break, or with a byte that is not UTF-8, is one line, escaped.
    ("names that are no plain line of UTF-8", [(odd_names, INSTRUCTIONS + "/EN")],
     [("unexpected", INSTRUCTIONS + "/EN/odd\\nname"), ("unexpected", INSTRUCTIONS + "/EN/\\xFFname")], 1, None),
    # The shim's path is relative to the home. A file that cannot be read is a finding, and the check goes on.
    ("an unreadable file", [], [("unreadable", INSTRUCTIONS + "/EN/Manual.pdf")], 1,
     {"FAULT_OPS": "open_read", "FAULT_AT": "1", "FAULT_PATH": INSTRUCTIONS + "/EN/Manual.pdf"}),
    ("an unreadable file among other damages", [(remove, AU)],
     [("unreadable", VST3_EXECUTABLE), ("missing", AU)], 1,
     {"FAULT_OPS": "open_read", "FAULT_AT": "1", "FAULT_PATH": VST3_EXECUTABLE}),
    ("a folder that cannot be read", [], [("unreadable", INSTRUCTIONS + "/FR")], 1,
     {"FAULT_OPS": "open_read", "FAULT_AT": "1\topen_read\t<root>", "FAULT_PATH": INSTRUCTIONS + "/FR"}),
    # Nothing is extracted: a temporary folder that cannot be written to at all (a file at its name)
    # changes nothing.
    ("a temporary folder that cannot be written", [(file_instead_of_folder, "../tmp")], [], 0, None),
]

# Root reads what it is refused: these run without the capabilities that let it (setpriv drops
# CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), so the permissions hold as for a user.
NO_PERMISSION_CASES = [
    ("a file it may not read", [(chmod(0o000), INSTRUCTIONS + "/EN/Manual.pdf"), (append, NOTICES)],
     [("unreadable", INSTRUCTIONS + "/EN/Manual.pdf"), ("changed", NOTICES)], 1, None),
    ("a folder it may not search", [(chmod(0o000), AU + "/Contents/Resources")],
     [("unreadable", AU + "/Contents/Resources")], 1, None),
]

# How long any case may take: a FIFO that blocked or a sparse file read whole would take longer.
CASE_SECONDS = 5


def without_permission_override(installer, scratch):
    """The installer, run through setpriv without the capabilities that let root read what it may not."""
    wrapper = os.path.join(scratch.folder, "without-dac")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec setpriv --bounding-set -dac_override,-dac_read_search -- %s \"$@\"\n" % installer.executable)
    os.chmod(wrapper, 0o755)
    copy = Installer(wrapper, installer.shim, installer.archive)
    return copy


def snapshot_of_anything(folder):
    """The snapshot of installruns, also of what a test puts where a file belongs: a FIFO, a socket or a
    device by its kind, never opened, and a file larger than 64 MB (a sparse one) by its size."""
    entries = {}

    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode) and info.st_size <= 64 << 20 and info.st_mode & 0o444:
                continue
            entries[os.path.relpath(path, folder)] = ("other", stat.S_IFMT(info.st_mode), oct(info.st_mode & 0o7777),
                                                      info.st_size, info.st_mtime_ns)
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(parent, f))]

    # Everything else as installruns takes it, unreadable folders and the entries above left out.
    regular = {}
    for parent, folders, files in os.walk(folder):
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(parent, f))
                      and os.lstat(os.path.join(parent, f)).st_mode & 0o100]
        for name in files:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if relative in entries:
                continue
            if os.path.islink(path):
                regular[relative] = ("link", os.readlink(path))
            else:
                with open(path, "rb") as f:
                    regular[relative] = ("file", oct(os.lstat(path).st_mode & 0o7777), hashlib.sha256(f.read()).hexdigest())
        for name in folders:
            regular[os.path.relpath(os.path.join(parent, name), folder)] = ("folder",)
    entries.update(regular)
    return entries


def run_case(installer, scratch, template, case):
    name, damages, expected, expected_code, faults = case
    root = scratch.new_root(template)
    home = os.path.join(root, "home")

    for damage, path in damages:
        damage(os.path.join(home, path))

    environment = None
    if faults:
        # The report lies outside the root, which must stay as it was.
        environment = dict(faults, FAULT_PATH=os.path.normpath(os.path.join(home, faults["FAULT_PATH"])),
                           FAULT_REPORT=os.path.join(scratch.folder, os.path.basename(root) + ".report"))

    before = snapshot_of_anything(root)
    started = time.monotonic()
    try:
        code, output = run_mode(installer, root, VERIFY, environment, timeout=30)
    except subprocess.TimeoutExpired:
        code, output = -1, "(still running after 30 s, killed)"
    seconds = time.monotonic() - started
    expected_lines = ["%s %s" % (finding, os.path.join(home, path)) for finding, path in expected]
    problems = faults_not_made(root, environment)

    if code != expected_code:
        problems.append("exit code %d, expected %d" % (code, expected_code))
    if code < 0:
        problems.append(output)
    elif output.splitlines() != expected_lines or (output and not output.endswith("\n")):
        problems.append("printed %r, expected %r" % (output.splitlines(), expected_lines))
    if snapshot_of_anything(root) != before:
        problems.append("the verification changed something")
    if seconds > CASE_SECONDS:
        problems.append("took %.1f s" % seconds)

    for folder, _, files in os.walk(root):
        os.chmod(folder, 0o755)
    shutil.rmtree(root, ignore_errors=True)
    return problems


def main():
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    scratch = Scratch(1, 6 * os.path.getsize(installer.archive))
    failures = 0

    try:
        template = installed_template(installer, scratch)

        if template is None:
            return 1

        for case in CASES:
            problems = run_case(installer, scratch, template, case)
            failures += bool(problems)
            print("%-45s %s" % (case[0], "held" if not problems else "NOT HELD: " + "; ".join(problems)))

        restricted = without_permission_override(installer, scratch)
        for case in NO_PERMISSION_CASES:
            problems = run_case(restricted, scratch, template, case)
            failures += bool(problems)
            print("%-45s %s" % (case[0], "held" if not problems else "NOT HELD: " + "; ".join(problems)))

        failures += other_folders_not_held(installer, scratch, template)
        failures += full_temporary_disk_not_held(installer, scratch, template)
        failures += slow_drive_not_held(installer, scratch, template)
    finally:
        scratch.remove()

    tried = len(CASES) + len(NO_PERMISSION_CASES) + 8 + 6 * SIGNAL_TRIES
    print("Verification: %d damaged installations and folder arguments, %d held." % (tried, tried - failures))
    return 0 if failures == 0 else 1


def other_folders_not_held(installer, scratch, template):
    """/VST3DIR= names the folder to check, a folder text an installation refuses ends with 3, and so do a
    termination signal and a held installation lock (after the wait), printing nothing."""
    root = scratch.new_root(template)
    home = os.path.join(root, "home")
    elsewhere = os.path.join(root, "Other VST3")
    os.makedirs(elsewhere)
    os.rename(os.path.join(home, VST3), os.path.join(elsewhere, "Solar Canyon.vst3"))
    checks = [
        ("the VST3 folder named, with a space", ["/VST3DIR=" + elsewhere], 0, ""),
        ("the last /VST3DIR= counts", ["/VST3DIR=" + home, "/VST3DIR=" + elsewhere], 0, ""),
        ("the default VST3 folder, now empty", [], 1, "missing %s\n" % os.path.join(home, VST3)),
        ("a relative VST3 folder", ["/VST3DIR=relative/VST3"], 2, ""),
    ]
    not_held = 0

    for name, extra, expected_code, expected_output in checks:
        code, output = run_mode(installer, root, VERIFY + extra)
        ok = code == expected_code and output == expected_output
        not_held += not ok
        print("%-45s %s" % (name, "held" if ok else "NOT HELD: exit %d, printed %r" % (code, output)))

    # A termination signal while the installed files are read ends the check within a second: nothing
    # printed, nothing left. The run stands still as it opens a file, and in the middle of one: before a read
    # of a file made larger than a chunk (its size then differs, so only a file of the listed size is read:
    # the AU executable is listed with its own size, and read in the second case before its first chunk).
    # Each is tried several times: the reader that goes on as the process ends does so at another moment
    # each time.
    for ops in ("open_read", "read"):
        for signal_number in [s for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT) for _ in range(SIGNAL_TRIES)]:
            stop_while_reading = {"FAULT_OPS": ops, "FAULT_STOP_AT": "1", "FAULT_PATH": os.path.join(home, AU_EXECUTABLE),
                                  "FAULT_REPORT": os.path.join(scratch.folder, "stopped-at-%s-for-%d.report" % (ops, signal_number))}
            process = start_mode(installer, root, VERIFY + ["/VST3DIR=" + elsewhere], stop_while_reading, subprocess.PIPE)
            stopped = wait_until_stopped(process)
            process.send_signal(signal_number)
            signalled = time.monotonic()
            process.send_signal(signal.SIGCONT)
            output, _ = process.communicate(timeout=60)
            seconds = time.monotonic() - signalled
            ok = (stopped and not faults_not_made(root, stop_while_reading) and process.returncode == 3 and not output
                  and not os.listdir(os.path.join(root, "tmp")) and seconds < 1)
            not_held += not ok
            print("%-45s %s" % ("sent %s at a%s %s" % (signal.Signals(signal_number).name, "n" if ops == "open_read" else "",
                                                       ops.replace("_", " ")),
                                "held" if ok else "NOT HELD: exit %d, printed %r, %.2f s" % (process.returncode, output, seconds)))

    lock = os.open(lock_file(root), os.O_RDWR)
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        code, output = run_mode(installer, root, VERIFY + ["/VST3DIR=" + elsewhere])
    finally:
        os.close(lock)
    ok = code == 3 and output == ""
    not_held += not ok
    print("%-45s %s" % ("the installation lock held by another run", "held" if ok else "NOT HELD: exit %d, printed %r" % (code, output)))
    return not_held


def full_temporary_disk_not_held(installer, scratch, template):
    """/VERIFY extracts nothing: with its temporary folder on a full file system it checks as ever."""
    if os.geteuid() != 0:
        print("%-45s %s" % ("a full temporary disk", "skipped: not root"))
        return 0

    root = scratch.new_root(template)
    tmp = os.path.join(root, "tmp")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", tmp], check=True)
    try:
        subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(tmp, "filler"), "bs=4k"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(os.path.join(root, "home", NOTICES))
        code, output = run_mode(installer, root, VERIFY)
    finally:
        subprocess.run(["umount", tmp])
    expected = "missing %s\n" % os.path.join(root, "home", NOTICES)
    ok = code == 1 and output == expected
    print("%-45s %s" % ("a full temporary disk", "held" if ok else "NOT HELD: exit %d, printed %r" % (code, output)))
    shutil.rmtree(root, ignore_errors=True)
    return not ok


def slow_drive_not_held(installer, scratch, template):
    """The installation on a drive whose every read takes 2.5 s: SIGTERM while /VERIFY or /STATUS waits
    for a read ends it within a second, with exit 3, nothing on standard output and the check's own line
    on standard error."""
    interpreter = slow_drive.interpreter_with_fuse()
    if os.geteuid() != 0 or interpreter is None:
        print("%-45s %s" % ("a slow drive", "skipped: needs root, /dev/fuse and python3-fusepy"))
        return 0

    root = scratch.new_root(template)
    source = os.path.join(root, "Other VST3")
    drive = os.path.join(root, "Slow VST3")
    os.makedirs(source)
    os.rename(os.path.join(root, "home", VST3), os.path.join(source, "Solar Canyon.vst3"))
    env = {name: value for name, value in os.environ.items() if not name.startswith("FAULT_")}
    env.update(run_environment(root), LANG="C")
    not_held = 0

    for mode in (["/VERIFY"], ["/STATUS"]):
        reads = os.path.join(root, "reads-%s.log" % mode[0][1:])
        with slow_drive.mounted(source, drive, SLOW_READ_SECONDS, reads):
            process = subprocess.Popen([installer.executable] + mode + ["/VST3DIR=" + drive], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 60
            while not os.path.exists(reads) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.2)
            reading = process.poll() is None and os.path.exists(reads)
            process.send_signal(signal.SIGTERM)
            signalled = time.monotonic()
            output, errors = process.communicate(timeout=60)
            seconds = time.monotonic() - signalled

        # /VERIFY prints no finding; /STATUS still prints its one object, naming the reason.
        told = not output if mode == ["/VERIFY"] else status_error(output) == "checkInterrupted"
        ok = reading and process.returncode == 3 and told and errors.decode() == CHECK_INTERRUPTED and seconds < 1
        not_held += not ok
        print("%-45s %s" % ("SIGTERM to %s during a %.1f s read" % (mode[0], SLOW_READ_SECONDS),
                            "held, ended in %.2f s" % seconds if ok else
                            "NOT HELD: %s exit %d, printed %r and %r, %.2f s"
                            % ("" if reading else "no read was under way;", process.returncode, output, errors, seconds)))

    return not_held


def status_error(output):
    try:
        return json.loads(output).get("error")
    except ValueError:
        return None


if __name__ == "__main__":
    sys.exit(main())
