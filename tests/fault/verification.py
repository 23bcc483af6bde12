"""The findings of /VERIFY: an installation over an older one, damaged in one way per case and verified in
a copy of its own. Each case must print exactly its lines on standard output, in order, and exit with its
code; the user's files around the items are never findings, and verifying changes nothing.

Usage: verification.py INSTALLER SHIM ARCHIVE
"""

import fcntl
import os
import shutil
import signal
import subprocess
import sys

from installruns import Installer, Scratch, faults_not_made, lock_file, snapshot, wait_until_stopped
from maintenance import VERIFY, installed_template, run_mode, start_mode

VST3 = "Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3"
AU = "Library/Audio/Plug-Ins/Components/Solar Canyon.component"
INSTRUCTIONS = "Library/Application Support/KORVEL/SOLAR CANYON/Instructions"
NOTICES = "Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt"
VST3_EXECUTABLE = VST3 + "/Contents/MacOS/Solar Canyon"
AU_EXECUTABLE = AU + "/Contents/MacOS/Solar Canyon"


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
    # The shim's path is relative to the home.
    ("an unreadable file", [], [], 3,
     {"FAULT_OPS": "open_read", "FAULT_AT": "1", "FAULT_PATH": INSTRUCTIONS + "/EN/Manual.pdf"}),
    ("an unreadable file among other damages", [(remove, AU)], [], 3,
     {"FAULT_OPS": "open_read", "FAULT_AT": "1", "FAULT_PATH": VST3_EXECUTABLE}),
    ("the payload cannot be extracted", [], [], 3, {"FAULT_OPS": "write", "FAULT_AT": "1", "FAULT_PATH": "../tmp"}),
]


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

    before = snapshot(root)
    code, output = run_mode(installer, root, VERIFY, environment)
    expected_lines = ["%s %s" % (finding, os.path.join(home, path)) for finding, path in expected]
    problems = faults_not_made(root, environment)

    if code != expected_code:
        problems.append("exit code %d, expected %d" % (code, expected_code))
    if output.splitlines() != expected_lines or (output and not output.endswith("\n")):
        problems.append("printed %r, expected %r" % (output.splitlines(), expected_lines))
    if snapshot(root) != before:
        problems.append("the verification changed something")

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

        failures += other_folders_not_held(installer, scratch, template)
    finally:
        scratch.remove()

    tried = len(CASES) + 8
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
        ("a relative VST3 folder", ["/VST3DIR=relative/VST3"], 3, ""),
    ]
    not_held = 0

    for name, extra, expected_code, expected_output in checks:
        code, output = run_mode(installer, root, VERIFY + extra)
        ok = code == expected_code and output == expected_output
        not_held += not ok
        print("%-45s %s" % (name, "held" if ok else "NOT HELD: exit %d, printed %r" % (code, output)))

    # A termination signal while the installed files are read ends the check: nothing printed, nothing left.
    for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        stop_while_reading = {"FAULT_OPS": "open_read", "FAULT_STOP_AT": "1", "FAULT_PATH": os.path.join(home, AU_EXECUTABLE),
                              "FAULT_REPORT": os.path.join(scratch.folder, "stopped-for-%d.report" % signal_number)}
        process = start_mode(installer, root, VERIFY + ["/VST3DIR=" + elsewhere], stop_while_reading, subprocess.PIPE)
        stopped = wait_until_stopped(process)
        process.send_signal(signal_number)
        process.send_signal(signal.SIGCONT)
        output, _ = process.communicate(timeout=60)
        ok = (stopped and not faults_not_made(root, stop_while_reading) and process.returncode == 3 and not output
              and not os.listdir(os.path.join(root, "tmp")))
        not_held += not ok
        print("%-45s %s" % ("sent %s while reading" % signal.Signals(signal_number).name,
                            "held" if ok else "NOT HELD: exit %d, printed %r" % (process.returncode, output)))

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


if __name__ == "__main__":
    sys.exit(main())
