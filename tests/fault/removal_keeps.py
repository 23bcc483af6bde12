"""What /UNINSTALL /S keeps: only what an installation placed goes, each file judged by its size and
digest against the record (or, without one, the payload's manifest); everything else inside the items
stays where it is with the folders holding it, and is named by a "kept <path>" line on standard output
and in the log. Each case a row, in a throwaway home of its own:

  the user's files inside the items, with a record: notes in Instructions/EN, presets in the bundle, a
      changed notices file, kept; the rest gone
  the same without a record, over an older installation: the manifest stands in, and what the
      installation carried over of the older one's is kept too
  a placed file the user edited in place, keeping its size (Instructions/EN/License.txt): kept, the rest
      gone
  nothing installed: the user's own build at "Solar Canyon.vst3" and their Instructions/EN/Lesson 1.txt,
      kept, the home as it was
  the record after a killed removal of a copy: a removal aimed at a copy of the bundle in another folder,
      killed past its commit; the run that finishes it keeps the record of the installation
  a file system mounted inside the bundle (tmpfs, in a mount namespace of its own): its files untouched
  another member's bundle in a 2775 group folder (made by a second uid): not moved, not changed
  a file saved after a killed removal: a removal that keeps the user's notes in Instructions/FR, killed
      after its commit at its first deletion in Instructions/EN; the user then saves a lesson there: the
      next removal finishes the killed one and keeps the lesson, and every later run ends 0
  an undeletable part (the whole case as a second uid, a 0555 folder of its own inside an item, whole or
      keeping the user's notes): exit 3 with folderNotWritable and the folder, the journal kept; after
      chmod 0755 the next run ends 0 with everything installed gone and the journal with it

The mount and second-user rows need root; without it they are skipped and say so.

Usage: removal_keeps.py INSTALLER SHIM ARCHIVE
"""

import json
import os
import re
import shutil
import subprocess
import sys

import payload_items
from installruns import (CARRIED_ENTRIES, DOCUMENTS_FOLDER, INSTALLER_FOLDER_NAME, JOURNALS_FOLDER_NAME, VST3_FOLDER, Installer, Scratch,
                         make_older_installation, run_environment, snapshot, write_file)
from maintenance import UNINSTALL

MEMBER = 4242          # another member of the studio's group
GROUP = 4243           # the group that shares the plug-in folder
SECOND_USER = 4244     # a user whose own read-only folder root's permissions would not stop

BUNDLE = os.path.join(VST3_FOLDER, "Solar Canyon.vst3")
INSTRUCTIONS = os.path.join(DOCUMENTS_FOLDER, "Instructions")
NOTICES = os.path.join(DOCUMENTS_FOLDER, "THIRD_PARTY_NOTICES.txt")
DESTINATIONS = payload_items.destinations()


def as_user(uid, command, gid=None):
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % (gid or uid), "--clear-groups"] + command


def run(installer, root, arguments, uid=None):
    """Runs the installer in the root's home, as root or as uid; returns the exit code, standard output
    and standard error."""
    env = {n: v for n, v in os.environ.items() if not n.startswith("FAULT_")}
    env.update(run_environment(root))
    command = [installer.executable] + arguments
    result = subprocess.run(as_user(uid, command) if uid else command, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def install(installer, root, uid=None):
    vst3 = os.path.join(root, "home", VST3_FOLDER)
    return run(installer, root, ["/S", "/ACCEPTLICENSE", "/VST3DIR=" + vst3], uid)[0]


def uninstall(installer, root, uid=None):
    """A removal with its log; returns the exit code, the kept lines it printed and logged, and the log's
    outcome line (empty when it succeeded)."""
    log = os.path.join(root, "removal.log")
    code, output, _ = run(installer, root, UNINSTALL + ["/LOG=" + log], uid)
    printed = sorted(line for line in output.splitlines() if line.startswith("kept "))
    with open(log) as f:
        lines = f.read().splitlines()
    os.remove(log)
    logged = sorted(line.split("found: ", 1)[1] for line in lines if "found: kept " in line)
    outcome = "".join(line.split("outcome: ", 1)[1] for line in lines if "outcome: " in line)
    # The name of the failed step, in brackets after the reason, is not what these cases look at.
    outcome = re.sub(r"^(\w+) \(\w+\) at ", r"\1 at ", outcome)
    return code, printed, logged, outcome


def kept_lines(home, paths):
    return sorted("kept " + os.path.join(home, p) for p in paths)


def journals(root):
    folder = os.path.join(root, "state", INSTALLER_FOLDER_NAME, JOURNALS_FOLDER_NAME)
    return os.listdir(folder) if os.path.isdir(folder) else []


def placed_paths(installer):
    return [payload_items.installed_path(f["path"]) for f in installer.manifest_files()]


def end_state(root, before, kept, installer):
    """What is wrong with the home after a removal that kept these entries (relative to the home): each
    kept entry as it was with everything in it, nothing else left inside the items but the folders that
    hold kept entries, every placed file gone unless kept, everything outside the items as it was, and no
    journal left."""
    home = os.path.join(root, "home")
    after = snapshot(home)
    problems = []

    def inside(path, top):
        return path == top or path.startswith(top + "/")

    for path in kept:
        for entry in [p for p in before if inside(p, path)]:
            if after.get(entry) != before[entry]:
                problems.append("kept %s changed" % entry)

    holders = {os.path.dirname(p) for p in kept}
    holders |= {h for p in list(holders) for h in [p] + [p.rsplit("/", n)[0] for n in range(1, p.count("/") + 1)]}

    for path in after:
        in_item = any(inside(path, d) for d in DESTINATIONS)
        if in_item and not any(inside(path, k) for k in kept) and path not in holders:
            problems.append("%s was left" % path)
        elif not in_item and not path.startswith(os.path.dirname(DOCUMENTS_FOLDER)) and after[path] != before.get(path):
            problems.append("%s beside the items changed" % path)

    for path in placed_paths(installer):
        if path in after and not any(inside(path, k) for k in kept):
            problems.append("placed %s stayed" % path)

    if journals(root):
        problems.append("a journal stayed")

    return problems


def judged(code, expected_code, printed, logged, expected_kept):
    problems = [] if code == expected_code else ["exit code %d, expected %d" % (code, expected_code)]
    if printed != expected_kept:
        problems.append("printed %s, expected %s" % (printed, expected_kept))
    if logged != printed:
        problems.append("logged %s, printed %s" % (logged, printed))
    return problems


def users_files_inside(installer, scratch, with_record):
    """The user's notes, presets inside the bundle and a changed notices file, with the record of a fresh
    installation or, without one, over an older installation that the payload's manifest describes."""
    root = scratch.new_root()
    if not with_record:
        make_older_installation(os.path.join(root, "home"))
    if install(installer, root) != 0:
        return ["the installation failed"]
    if not with_record:
        shutil.rmtree(os.path.join(root, "state"))

    home = os.path.join(root, "home")
    kept = [os.path.join(INSTRUCTIONS, "EN/My notes.txt"), os.path.join(BUNDLE, "Contents/Resources/Presets"), NOTICES]
    # What the installation carried over of the older one's is the user's too.
    kept += [] if with_record else list(CARRIED_ENTRIES)
    write_file(os.path.join(home, kept[0]), "the user's notes\n")
    write_file(os.path.join(home, kept[1], "Warm Pad.vstpreset"), "warm pad\n")
    write_file(os.path.join(home, NOTICES), "notices the user edited\n")
    before = snapshot(home)
    code, printed, logged, _ = uninstall(installer, root)
    return judged(code, 0, printed, logged, kept_lines(home, kept)) + end_state(root, before, kept, installer)


def edited_keeping_its_size(installer, scratch):
    """A placed file whose bytes the user changed without changing its size differs only by its digest: it
    is kept, and everything else installed goes."""
    root = scratch.new_root()
    if install(installer, root) != 0:
        return ["the installation failed"]

    home = os.path.join(root, "home")
    edited = os.path.join(INSTRUCTIONS, "EN/License.txt")
    with open(os.path.join(home, edited), "r+b") as f:
        contents = f.read()
        f.seek(0)
        f.write(bytes(255 - b for b in contents))
    before = snapshot(home)
    code, printed, logged, _ = uninstall(installer, root)
    return judged(code, 0, printed, logged, kept_lines(home, [edited])) + end_state(root, before, [edited], installer)


def nothing_installed(installer, scratch):
    root = scratch.new_root()
    home = os.path.join(root, "home")
    write_file(os.path.join(home, BUNDLE, "Contents/MacOS/Solar Canyon"), b"\xcf\xfa\xed\xfe my own build", 0o755)
    write_file(os.path.join(home, BUNDLE, "Contents/Info.plist"), "<plist>my build</plist>\n")
    write_file(os.path.join(home, INSTRUCTIONS, "EN/Lesson 1.txt"), "lesson one\n")
    before = snapshot(home)
    code, printed, logged, _ = uninstall(installer, root)
    problems = judged(code, 0, printed, logged, kept_lines(home, [BUNDLE, INSTRUCTIONS]))
    return problems + ([] if snapshot(home) == before else ["the home changed"])


def record_after_a_killed_removal_of_a_copy(installer, scratch):
    """A removal aimed at a copy of the bundle in a folder that no record names, SIGKILLed past its commit
    (at its second rename in that folder, the copy going from its backup name to be deleted): the run after
    it finishes that removal and keeps the record, which still names the installation's folder."""
    root = scratch.new_root()
    if install(installer, root) != 0:
        return ["the installation failed"]

    home = os.path.join(root, "home")
    copies = os.path.join(home, "Copies")
    shutil.copytree(os.path.join(home, BUNDLE), os.path.join(copies, os.path.basename(BUNDLE)), symlinks=True)
    env = {n: v for n, v in os.environ.items() if not n.startswith("FAULT_")}
    env.update(run_environment(root))
    env.update({"LD_PRELOAD": installer.shim, "FAULT_PATH": copies + "/", "FAULT_OPS": "rename", "FAULT_KILL_AT": "2"})
    killed = subprocess.run([installer.executable] + UNINSTALL + ["/VST3DIR=" + copies], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    if killed.returncode != -9:
        return ["the removal of the copy was not killed past its commit (exit %d)" % killed.returncode]

    problems = []
    code = run(installer, root, ["/STATUS"])[0]
    if code != 0:
        problems.append("/STATUS after the kill: exit code %d" % code)
    record = os.path.join(root, "state", INSTALLER_FOLDER_NAME, "record.json")
    recorded = json.load(open(record)).get("vst3Folder") if os.path.exists(record) else None
    if recorded != os.path.join(home, VST3_FOLDER):
        problems.append("the record names %r after the killed removal of a copy" % recorded)
    if os.listdir(copies):
        problems.append("the copy's folder holds %s" % os.listdir(copies))
    return problems


MOUNTED_RUN = r"""
import hashlib, json, os, shutil, subprocess, sys
mount_point, copy, command, environment = sys.argv[1], sys.argv[2], json.loads(sys.argv[3]), json.loads(sys.argv[4])

def listing():
    entries = {}
    for parent, folders, files in os.walk(mount_point):
        for name in folders + files:
            path = os.path.join(parent, name)
            with open(path, "rb") if name in files else open(os.devnull, "rb") as f:
                entries[os.path.relpath(path, mount_point)] = hashlib.sha256(f.read()).hexdigest()
    return entries

subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0755", "tmpfs", mount_point], check=True)
shutil.copytree(copy, mount_point, dirs_exist_ok=True)
before = listing()
result = subprocess.run(command, env=environment, stdout=subprocess.PIPE)
print(json.dumps({"code": result.returncode, "output": result.stdout.decode(), "kept whole": listing() == before}))
"""


def mounted_inside(installer, scratch):
    """A tmpfs mounted over Contents/Resources of the installed bundle, in a mount namespace of its own,
    holding copies of the installed resources byte for byte: they are on another file system, so the
    removal leaves them, and takes the bundle's other placed files."""
    root = scratch.new_root()
    if install(installer, root) != 0:
        return ["the installation failed"]

    home = os.path.join(root, "home")
    mount_point = os.path.join(home, BUNDLE, "Contents/Resources")
    copy = os.path.join(root, "resources copy")
    shutil.copytree(mount_point, copy)
    env = {n: v for n, v in os.environ.items() if not n.startswith("FAULT_")}
    env.update(run_environment(root))
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable, "-c", MOUNTED_RUN,
                             mount_point, copy, json.dumps([installer.executable] + UNINSTALL), json.dumps(env)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if result.returncode != 0:
        return ["the mount namespace failed: " + result.stderr.decode(errors="replace").strip()[-200:]]

    seen = json.loads(result.stdout)
    printed = sorted(line for line in seen["output"].splitlines() if line.startswith("kept "))
    problems = [] if seen["code"] == 0 else ["exit code %d" % seen["code"]]
    if not seen["kept whole"]:
        problems.append("the mounted file system changed")
    if printed != ["kept " + mount_point]:
        problems.append("printed %s" % printed)
    # What the mount hid is untouched as well; of the bundle only the folders holding it are left.
    resources = os.path.relpath(mount_point, home)
    before = {p: e for p, e in snapshot(home).items() if p.startswith(resources + "/")}
    left = {p for p in snapshot(home) if p.startswith(BUNDLE + "/") and not p.startswith(resources + "/")}
    if not before or left != {BUNDLE + "/Contents", resources}:
        problems.append("the bundle holds %s beside the mount point" % sorted(left))
    return problems


def members_bundle(installer, scratch):
    """The VST3 folder is a 2775 folder of the studio's group; the bundle in it is another member's copy
    of the installed one, byte for byte. It is kept, untouched, and the rest of the installation goes."""
    root = scratch.new_root()
    for folder in [scratch.folder, root]:
        os.chmod(folder, 0o755)
    if install(installer, root) != 0:
        return ["the installation failed"]

    home = os.path.join(root, "home")
    vst3 = os.path.join(home, VST3_FOLDER)
    os.chown(vst3, 0, GROUP)
    os.chmod(vst3, 0o2775)
    ours = os.path.join(root, "ours.vst3")
    os.rename(os.path.join(home, BUNDLE), ours)
    subprocess.run(as_user(MEMBER, ["cp", "-R", ours, os.path.join(home, BUNDLE)], GROUP), check=True)
    shutil.rmtree(ours)
    before = snapshot(home)
    code, printed, logged, _ = uninstall(installer, root)
    problems = judged(code, 0, printed, logged, kept_lines(home, [BUNDLE]))
    after = snapshot(home)
    bundle_before = {p: e for p, e in before.items() if p.startswith(BUNDLE)}
    if {p: e for p, e in after.items() if p.startswith(BUNDLE)} != bundle_before:
        problems.append("the member's bundle changed")
    if not os.path.isdir(os.path.join(home, BUNDLE)) or os.stat(os.path.join(home, BUNDLE)).st_uid != MEMBER:
        problems.append("the member's bundle is no longer theirs")
    return problems + end_state(root, before, [BUNDLE], installer)


def saved_after_a_killed_removal(installer, scratch):
    """A removal that keeps the user's notes deletes the placed files of Instructions/EN in place after its
    commit; killed at the first of those deletions, it leaves EN holding some of them. The user saves a
    lesson there. The next removal finishes the killed one, deleting what is still as placed, and leaves
    EN holding the lesson; neither it nor a later run fails on the folder that is not empty."""
    root = scratch.new_root()
    if install(installer, root) != 0:
        return ["the installation failed"]

    home = os.path.join(root, "home")
    english = os.path.join(home, INSTRUCTIONS, "EN")
    notes = os.path.join(INSTRUCTIONS, "FR/Mes notes.txt")
    write_file(os.path.join(home, notes), "mes notes\n")
    env = {n: v for n, v in os.environ.items() if not n.startswith("FAULT_")}
    env.update(run_environment(root))
    env.update({"LD_PRELOAD": installer.shim, "FAULT_PATH": english + "/", "FAULT_OPS": "unlink", "FAULT_KILL_AT": "1"})
    killed = subprocess.run([installer.executable] + UNINSTALL, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=300)
    if killed.returncode != -9:
        return ["the removal was not killed at its first deletion in Instructions/EN (exit %d)" % killed.returncode]

    lesson = os.path.join(INSTRUCTIONS, "EN/Lesson 2.txt")
    write_file(os.path.join(home, lesson), "lesson two\n")
    before = snapshot(home)
    code, printed, logged, outcome = uninstall(installer, root)
    problems = [] if code == 0 else ["the removal after the kill: exit code %d, %r" % (code, outcome)]
    problems += end_state(root, before, [notes, lesson], installer)
    later = [("/STATUS", ["/STATUS"]), ("the installation", ["/S", "/ACCEPTLICENSE", "/VST3DIR=" + os.path.join(home, VST3_FOLDER)]),
             ("the removal", UNINSTALL)]
    for name, arguments in later:
        code = run(installer, root, arguments)[0]
        if code != 0:
            problems.append("then %s: exit code %d" % (name, code))
    return problems


def undeletable_part(installer, scratch, with_notes):
    """The whole case as a second user, whose Instructions/EN it has made read-only (0555): the removal
    cannot delete that folder's files, says so with exit 3 and folderNotWritable, and keeps its journal;
    once the folder is writable again the next run finishes the removal and ends 0. With the user's notes
    in Instructions/FR, the item stays in place and its files are deleted there."""
    root = scratch.new_root()
    os.chmod(scratch.folder, 0o755)
    os.makedirs(os.path.join(root, "cache"))
    os.makedirs(os.path.join(root, "state"))
    subprocess.run(["chown", "-R", "%d:%d" % (SECOND_USER, SECOND_USER), root], check=True)
    if install(installer, root, SECOND_USER) != 0:
        return ["the installation as the second user failed"]

    home = os.path.join(root, "home")
    english = os.path.join(home, INSTRUCTIONS, "EN")
    kept = []
    if with_notes:
        kept = [os.path.join(INSTRUCTIONS, "FR/Mes notes.txt")]
        write_file(os.path.join(home, kept[0]), "mes notes\n")
        os.chown(os.path.join(home, kept[0]), SECOND_USER, SECOND_USER)
    os.chmod(english, 0o555)
    before = snapshot(home)

    code, printed, logged, outcome = uninstall(installer, root, SECOND_USER)
    problems = judged(code, 3, printed, logged, kept_lines(home, kept))
    folder = english if with_notes else os.path.join(home, DOCUMENTS_FOLDER, "Instructions.new-")
    if not outcome.startswith('folderNotWritable at "' + folder) or not outcome.endswith('EN"'):
        problems.append("the outcome is %r" % outcome)
    if len(journals(root)) != 1:
        problems.append("%d journals after the failure, expected 1" % len(journals(root)))

    for parent, folders, _ in os.walk(home):
        for name in folders:
            if name == "EN":
                os.chmod(os.path.join(parent, name), 0o755)

    code, _, _, _ = uninstall(installer, root, SECOND_USER)
    problems += ["after chmod 0755: " + p for p in ([] if code == 0 else ["exit code %d" % code])
                 + end_state(root, before, kept, installer)]
    return problems


def main():
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    scratch = Scratch(1, 6 * os.path.getsize(installer.archive))
    as_root = os.geteuid() == 0
    rows = [("the user's files inside the items, with a record", lambda: users_files_inside(installer, scratch, True), False),
            ("the same without a record: the manifest stands in", lambda: users_files_inside(installer, scratch, False), False),
            ("a placed file edited in place, keeping its size", lambda: edited_keeping_its_size(installer, scratch), False),
            ("nothing installed, the user's own build and lesson", lambda: nothing_installed(installer, scratch), False),
            ("a file saved after a killed removal", lambda: saved_after_a_killed_removal(installer, scratch), False),
            ("the record after a killed removal of a copy", lambda: record_after_a_killed_removal_of_a_copy(installer, scratch), False),
            ("a file system mounted inside the bundle", lambda: mounted_inside(installer, scratch), True),
            ("another member's bundle in a 2775 group folder", lambda: members_bundle(installer, scratch), True),
            ("an undeletable part of a whole item", lambda: undeletable_part(installer, scratch, False), True),
            ("an undeletable part of an item that keeps notes", lambda: undeletable_part(installer, scratch, True), True)]
    results = []

    try:
        for name, case, needs_root in rows:
            if needs_root and not as_root:
                print("%-55s skipped: needs root" % name)
                continue
            problems = case()
            results.append(not problems)
            print("%-55s %s" % (name, "held" if not problems else "NOT HELD: " + "; ".join(problems)))
    finally:
        scratch.remove()

    print("Removal keeps: %d cases, %d held." % (len(results), sum(results)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
