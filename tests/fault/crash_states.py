"""Crash states on a real ext4 file system: what a power cut would leave on the disk at each step of an
installation that changes the file system, and after it has exited.

Each run works in an image file of its own, mounted through a loop device. The silent installation is
stopped by the fault shim just before one of its renames, removals or flushes (FAULT_STOP_AT), and the
image file is copied while it is still mounted, at a moment its loop device writes nothing. On ext4, with
a journal commit every second, the copy is taken once the journal has committed: everything the run did before that call is on the disk. On btrfs,
whose transactions commit only every five minutes and whose fsync writes only what it is asked to, the
copy is taken at once: only what the run flushed is on the disk, so a missing flush shows. Dirty data is
written back only after minutes, so the copy holds exactly what the disk would hold if the power went at
that moment. The run is then continued and must end as it would have.

Each copy is repaired (e2fsck) or its log replayed (btrfs), mounted and judged: every item wholly
previous or wholly new by every file's digest, or absent with the whole previous item under its ".old-"
name while the run is still going; the user's files around the items untouched; after exit 0 every item
new and both plug-in executables executable, after a rollback every item previous. Then the next run
(a verification, which first finishes what a journal left) runs on the copy, mounted where the disk was,
and must recover exactly: no journal left, every item new with the new record, or every item previous
without one, as the run's exit code says once it has one, and nothing of the run's left beside them.

File systems make more durable than they are asked to (btrfs commits everything once a file in a renamed
folder is flushed), so the run's own calls are checked as well: every change to a folder that holds a
destination must be followed by a flush of that folder before the commit (the rename that puts the
record in place) and before the run ends.

Three installations are taken apart this way: a first installation, one over an earlier installation,
and one over an earlier installation whose verification fails, so that it rolls back; for the user, a
fourth: one into the VST3 folder while the record names another, which moves the installation; its
recorded bundle is one more item, whose new state is gone, so that the recovered copy must hold it whole
with the old record or not at all with the new.

Exits with 77 when the machine refuses loop devices or mounting.

Usage: crash_states.py INSTALLER SHIM ARCHIVE
"""

import collections
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import payload_items
import recovered_copy
from installruns import (ALL_USERS, DESTINATIONS, INSTALLER_FOLDER_NAME, VST3_FOLDER, WORK_FOLDER_PREFIX, Installer,
                         check_payload_installed, classify_steps, describe_difference, faults_made, faults_not_made,
                         forget_installation_record, job_count, make_older_installation, outside_items, print_table,
                         read_log, run_environment, run_parallel, scope_problems, snapshot, subtree, wait_until_stopped)

SKIPPED = 77
IMAGE_BYTES = 256 * 1024 * 1024
COMMIT_SECONDS = 1
# btrfs commits a transaction on its own only after this long, longer than any run here.
BTRFS_COMMIT_SECONDS = 300
FILE_SYSTEM_KINDS = ("ext4", "btrfs")
# The journal's commit timer is rounded up to a whole second, so a change may wait for up to two
# intervals before it is committed.
COMMIT_WAIT_SECONDS = 2 * COMMIT_SECONDS + 0.5
STOP_TIMEOUT_SECONDS = 60
# The journal does not carry the superblock's free counts, so e2fsck corrects them in every copy taken
# while mounted; it also offers to make an extent tree smaller than ext4 left it, which is no damage.
# Any other repair is damage.
EXPECTED_REPAIRS = ("Free blocks count wrong", "Free inodes count wrong", "could be shorter", "could be narrower")

CHANGING_OPERATIONS = ("rename", "unlink", "rmdir", "flush")
# Also logged, so that the calls after the execute permissions are named as their step.
LOGGED_OPERATIONS = CHANGING_OPERATIONS + ("chmod",)
# Where the installation that the move scenario moves lies, in the home.
MOVED_FROM_FOLDER = "Music/Earlier VST3"
EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
# The digest check of the installed VST3 executable fails, which rolls the installation back.
FAILING_VERIFICATION = {"FAULT_AT": "1\topen_read\t<root>/home/" + VST3_FOLDER
                        + "/Solar Canyon.vst3/Contents/MacOS/Solar Canyon\t"}


class Refused(Exception):
    """The machine does not let the test make or mount a file system."""


def command(arguments):
    result = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout.strip()


def mount(image, mount_point, options, kind="ext4"):
    # mount sets the loop device up itself and lets it go at unmount, so none is left behind.
    code, output = command(["mount", "-t", kind, "-o", "loop," + options, image, mount_point])
    if code != 0:
        raise Refused("mount -o loop,%s refused: %s" % (options, output))


def unmount(mount_point):
    if command(["umount", mount_point])[0] != 0:
        command(["umount", "-l", mount_point])


def loop_device_writes(mount_point):
    """The loop device under a mount point: its writes completed and its writes in flight, from its
    statistics in /sys/block."""
    code, device = command(["findmnt", "-n", "-o", "SOURCE", "--target", mount_point])
    if code != 0 or not device.startswith("/dev/loop"):
        raise RuntimeError("no loop device under " + mount_point)
    with open("/sys/block/%s/stat" % os.path.basename(device)) as statistics:
        fields = statistics.read().split()
    return int(fields[4]), int(fields[8])


def copy_image_at_rest(image, mount_point, copy):
    """Copies a mounted image while its loop device writes nothing. A copy that a write lands in part way
    through holds a later block beside an earlier one that the disk had written before it, a state no
    power cut leaves; so the copy is taken again until no write was in flight or completed meanwhile.
    Returns what went wrong, or None."""
    for _ in range(100):
        before = loop_device_writes(mount_point)
        code, output = command(["cp", "--sparse=always", image, copy])
        if code != 0:
            return "copying the image failed: " + output
        if before[1] == 0 and loop_device_writes(mount_point) == before:
            return None
        time.sleep(0.05)
    return "the drive never stopped writing long enough to copy its image"


def repairs(fsck_output):
    """The problems e2fsck fixed: each question it answered yes, with the text that asked it."""
    lines = fsck_output.splitlines()
    found = []
    for i, line in enumerate(lines):
        if "? yes" in line:
            question = line[:line.rindex("?")].rsplit(".", 1)[0].strip()
            found.append(question if " " in question else lines[i - 1].strip())
    return found


def repair_ext4_copy(copy):
    """Repairs an ext4 image's copy with e2fsck. Returns its exit code and the damage it repaired or left,
    None when there was none beyond what a copy taken while mounted always needs."""
    fsck_code, output = command(["e2fsck", "-fy", copy])
    if fsck_code >= 4:
        return fsck_code, "e2fsck left errors: " + output.splitlines()[-1]

    damage = [r for r in repairs(output) if not any(expected in r for expected in EXPECTED_REPAIRS)]
    return fsck_code, ("e2fsck repaired damage: " + "; ".join(damage)) if damage else None


def read_crash_copy(copy, mount_point, folder):
    """Repairs an ext4 image's copy, snapshots the folder inside it from a read-only mount at mount_point,
    and removes the copy. Returns e2fsck's exit code, the entries (None when the copy could not be read)
    and what went wrong."""
    try:
        fsck_code, damage = repair_ext4_copy(copy)
        if damage:
            return fsck_code, None, damage

        try:
            mount(copy, mount_point, "ro")
        except Refused as refusal:
            return fsck_code, None, str(refusal)

        try:
            return fsck_code, snapshot(os.path.join(mount_point, folder)), None
        finally:
            unmount(mount_point)
    finally:
        if os.path.exists(copy):
            os.remove(copy)


class FileSystem:
    """A file system in an image file of its own, and a second mount point where copies of its image are
    looked at: ext4, mounted with a short journal commit interval, which puts on the disk everything done
    before a moment once it has passed; or btrfs, whose copies hold only what was flushed."""

    def __init__(self, folder, number, kind="ext4"):
        self.kind = kind
        self.image = os.path.join(folder, "fs%02d-%s.img" % (number, kind))
        self.mount_point = os.path.join(folder, "fs%02d-%s" % (number, kind))
        self.copy = os.path.join(folder, "fs%02d-%s-crash.img" % (number, kind))
        self.copy_mount_point = os.path.join(folder, "fs%02d-%s-crash" % (number, kind))
        self.runs = 0
        os.makedirs(self.mount_point)
        os.makedirs(self.copy_mount_point)

        with open(self.image, "wb") as image:
            image.truncate(IMAGE_BYTES)

        code, output = command(["mkfs." + kind, "-q", "-f" if kind == "btrfs" else "-F", self.image])
        if code != 0:
            raise Refused("mkfs.%s failed: %s" % (kind, output))

        mount(self.image, self.mount_point, "commit=%d" % (COMMIT_SECONDS if kind == "ext4" else BTRFS_COMMIT_SECONDS),
              kind)
        self.mounted = True

    def settles_by_itself(self):
        """Whether what is done reaches the disk within seconds, without a flush."""
        return self.kind == "ext4"

    def new_root(self, template):
        self.runs += 1
        root = os.path.join(self.mount_point, "run%04d" % self.runs)
        shutil.copytree(template, root, symlinks=True)
        carry_record(template, root)
        # What was there before the run is on the disk before the run begins.
        command(["sync", "-f", root])
        return root

    def take_crash_copy(self):
        problem = copy_image_at_rest(self.image, self.mount_point, self.copy)
        if problem:
            raise RuntimeError(problem)

    def examine_crash_copy(self, root, recover=None):
        """Repairs the copy with e2fsck (btrfs replays its log as it mounts) and snapshots the run's home
        from a mount of it; then, with recover, hands the copy to recover (copy, mount point, root) and
        keeps what it returns. Returns e2fsck's exit code (None on btrfs), the entries (None when the copy
        could not be read), what went wrong and what recover returned."""
        try:
            fsck_code, damage = repair_ext4_copy(self.copy) if self.kind == "ext4" else (None, None)
            if damage:
                return fsck_code, None, damage, None

            try:
                # btrfs replays its log only on a mount that may write.
                mount(self.copy, self.copy_mount_point, "ro" if self.kind == "ext4" else "rw", self.kind)
            except Refused as refusal:
                return fsck_code, None, str(refusal), None

            try:
                entries = snapshot(os.path.join(self.copy_mount_point, os.path.basename(root), "home"))
            finally:
                unmount(self.copy_mount_point)

            try:
                return fsck_code, entries, None, recover(self.copy, self.mount_point, root) if recover else None
            except RuntimeError as failure:
                return fsck_code, entries, str(failure), None
        finally:
            if os.path.exists(self.copy):
                os.remove(self.copy)

    def close(self):
        if self.mounted:
            unmount(self.mount_point)
            self.mounted = False
        os.remove(self.image)


def carry_record(template, root):
    """A record that the template's own installation wrote names the template's folders: the copy's
    names the run's. Any other copy starts without a record, as an installation by an earlier installer."""
    path = os.path.join(root, "state", INSTALLER_FOLDER_NAME, "record.json")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if template in text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(template, root))
            return
    forget_installation_record(root)


class Scenario:
    """One kind of installation: the home it starts from, the faults it runs under, the exit code it
    ends with, and, once counted, the items before and after and the steps to stop at. An installation
    that moves the recorded one has that bundle among its destinations (`moved`)."""

    def __init__(self, name, make_home, expected_code, faults=None, moved=()):
        self.name = name
        self.make_home = make_home
        self.expected_code = expected_code
        self.faults = faults or {}
        self.destinations = list(DESTINATIONS) + list(moved)
        self.template = None
        self.unflushed = []
        self.before = None
        self.payload = None
        self.counted_root = None
        self.points = []


def user_files_only(home):
    """The user's own files and other plug-ins, and nothing of this product yet."""
    make_older_installation(home)
    for destination in DESTINATIONS:
        path = os.path.join(home, destination)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def installed_elsewhere(installer):
    """The user's own files, and this product installed by the installer into another VST3 folder, with
    its record (in the template's state folder, beside its home)."""
    def make_home(home):
        user_files_only(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith("FAULT_")}
        env.update(run_environment(os.path.dirname(home)))
        folder = os.path.join(home, MOVED_FROM_FOLDER)
        result = subprocess.run([installer.executable, "/S", "/ACCEPTLICENSE", "/VST3DIR=" + folder], env=env,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("the installation into %s exited %d: %s" % (folder, result.returncode, result.stderr))
    return make_home


def prepare(scenario, scratch):
    """The home every run of the scenario starts from, and its items as they are there."""
    scenario.template = os.path.join(scratch, scenario.name.replace(" ", "-"))
    os.makedirs(os.path.join(scenario.template, "home"))
    os.makedirs(os.path.join(scenario.template, "tmp"))
    scenario.make_home(os.path.join(scenario.template, "home"))
    scenario.before = snapshot(os.path.join(scenario.template, "home"))


def keep_new_items(installer, scenario, file_system):
    """The items the scenario's installation puts in place when nothing fails: the manifest's."""
    root = file_system.new_root(scenario.template)
    code = installer.run(root)
    scenario.payload = snapshot(os.path.join(root, "home"))
    problems = check_payload_installed(installer, scenario.payload) + scope_problems(root)
    shutil.rmtree(root)
    if code != 0 or problems:
        raise RuntimeError("%s: the installation without faults exited %d: %s" % (scenario.name, code, "; ".join(problems)))


def logged_run(scenario, file_system, scratch, run, environment, classify):
    """Runs once in the scenario with the shim logging its calls (run takes the root and the shim's
    settings and returns the exit code, which must be the scenario's). Returns the calls, classified, and
    the numbers of those that the scenario's faults failed."""
    root = file_system.new_root(scenario.template)
    log, report = os.path.join(scratch, "calls.log"), os.path.join(scratch, "report.log")
    code = run(root, dict(environment, FAULT_LOG=log, FAULT_REPORT=report))
    calls = classify(read_log(log, root))
    failed_at = [c.number for c in faults_made(report, "failed")]
    missing = faults_not_made(root, dict(environment, FAULT_REPORT=report))
    scenario.counted_root = root
    shutil.rmtree(root)
    for path in (log, report):
        if os.path.exists(path):
            os.remove(path)

    if code != scenario.expected_code:
        raise RuntimeError("%s: exited %d without a stop, expected %d" % (scenario.name, code, scenario.expected_code))
    if missing:
        raise RuntimeError("%s: %s" % (scenario.name, "; ".join(missing)))

    return calls, failed_at


def count_steps(installer, scenario, file_system, scratch):
    """Installs once in the scenario, logging its changing calls, and keeps as points to stop at every
    one outside the extraction folder (from the failure on, when the scenario makes one)."""
    calls, failed_at = logged_run(scenario, file_system, scratch, installer.run, environment_for(scenario),
                                  classify_steps)
    scenario.unflushed = unflushed_changes(calls, os.path.join(scenario.counted_root, "home"), scenario.destinations)

    if scenario.faults:
        if not failed_at:
            raise RuntimeError(scenario.name + ": the verification never read the VST3 executable")
        start = next(i for i, c in enumerate(calls) if c.number == failed_at[0]) + 1
        calls = calls[start:]
        for call in calls:
            call.step = rollback_step(call)

    scenario.points = [c for c in calls if c.op in CHANGING_OPERATIONS
                       and WORK_FOLDER_PREFIX not in c.path + "\t" + c.second]


def unflushed_changes(calls, home, destinations):
    """The changes of the run to a folder that holds a destination that were not flushed before the commit
    (the rename that puts the record in place) or before the run's end: what a power cut could take back
    once the run has said it is done, whatever the file system makes durable on its own."""
    folders = {os.path.dirname(os.path.join(home, d)) for d in destinations}
    pending = {}
    found = []

    def check(moment):
        found.extend("%s of %s not flushed %s" % (c.op, (c.second or c.path).replace(home + "/", ""), moment)
                     for c in dict.fromkeys(pending.values()))
        pending.clear()

    for call in calls:
        if call.op in ("rename", "unlink", "rmdir"):
            if call.op == "rename" and call.second.endswith("/record.json"):
                check("before the commit")
            if call.op == "rmdir" and call.path in folders:
                pending.pop(call.path, None)
            for path in (call.path, call.second):
                if path and os.path.dirname(path) in folders:
                    pending.setdefault(os.path.dirname(path), call)
        elif call.op == "flush":
            pending.pop(call.path, None)

    check("before the run ended")
    return found


def rollback_step(call):
    if call.op == "flush":
        return "rollback: flush folders"
    if call.op == "rename":
        return "rollback: put previous back" if payload_items.BACKUP_MARKER in call.path else "rollback: move new out"
    return "rollback: delete new items"


def environment_for(scenario):
    """The shim's settings for a run of the scenario: the calls watched, and its faults (which watch the
    reads that open files too)."""
    operations = LOGGED_OPERATIONS + (("open_read",) if scenario.faults else ())
    return dict(scenario.faults, FAULT_OPS=",".join(operations))


class State:
    """One crash state: where it was taken, and what was found in it."""

    def __init__(self, scenario, step, call=None):
        self.scenario = scenario
        self.step = step
        self.call = call
        self.fsck_code = None
        self.file_system = None
        self.items = []
        self.problems = []


def item_label(entries, before, payload, destination):
    """What one item is in a crash state."""
    current = subtree(entries, destination)
    previous = subtree(before, destination)
    new = subtree(payload, destination)
    prefix = destination + payload_items.BACKUP_MARKER
    backups = [subtree(entries, p) for p in entries if p.startswith(prefix) and "/" not in p[len(prefix):]]

    if current == previous:
        if not previous:
            return "absent, as before"
        return ALIKE if previous == new else "previous"
    if contents(current) == contents(new):
        return "new" if current == new else "new, not yet executable"
    if not current:
        return "absent, previous under .old-" if previous in backups else "LOST: absent, previous gone"

    paths = set(current) | set(new)
    damaged = [p for p in paths if content(current.get(p)) not in (content(new.get(p)), content(previous.get(p)))]
    empty = sum(1 for p in damaged if current.get(p, ("",))[-1] == EMPTY_DIGEST)
    missing = sum(1 for p in damaged if p not in current)
    return ("DAMAGED: %d of %d entries neither previous nor new (%d empty files, %d missing)"
            % (len(damaged), len(paths), empty, missing))


# An item that the installation leaves as it was because the payload's is the same, as where it moves an
# installation of the same version from another folder.
ALIKE = "previous, alike to new"

# What an item may be while the installation runs, after it has succeeded and after it has rolled back.
ALLOWED_ITEMS = {
    None: {"previous", "absent, as before", "new", "new, not yet executable", "absent, previous under .old-", ALIKE},
    0: {"new", ALIKE},
    3: {"previous", "absent, as before", ALIKE},
}


def content(entry):
    """An entry without its permission bits: its type and its digest or link target."""
    return entry if entry is None or entry[0] == "link" else entry[:1] + entry[2:]


def contents(entries):
    return {path: content(entry) for path, entry in entries.items()}


def is_transient(path, destinations):
    return any(path.startswith(d + marker) for d in destinations for marker in payload_items.TRANSIENT_MARKERS)


def judge(state, entries, code):
    """Fills in what the state holds and what is wrong with it; code is None while the run is going."""
    scenario = state.scenario

    for destination in scenario.destinations:
        label = item_label(entries, scenario.before, scenario.payload, destination)
        state.items.append(label)
        if label not in ALLOWED_ITEMS[code]:
            state.problems.append("%s: %s" % (destination.split("/")[-1], label))

    outside = {p: e for p, e in outside_items(entries, scenario.destinations).items()
               if not is_transient(p, scenario.destinations)}
    difference = describe_difference(outside_items(scenario.before, scenario.destinations), outside)
    if difference:
        state.problems.append("around the items: " + difference)


def take_stopped_state(scenario, call, file_system, start, environment_for, judge, recovery):
    """The state at a call: the run is stopped before it, the image copied (on ext4 once the journal has
    committed), and the run let go on."""
    state = State(scenario, call.step, call)
    root = file_system.new_root(scenario.template)
    report = os.path.join(root, "stop.report")
    environment = dict(environment_for(scenario), FAULT_STOP_AT=call.point(scenario.counted_root),
                       FAULT_REPORT=report)
    stopped, code = copy_when_stopped(start(root, environment), file_system)

    hit = faults_made(report, "stopped")
    state.problems += faults_not_made(root, environment)
    if not stopped:
        state.problems.append("the run never stopped there (exit code %d)" % code)
    elif not hit or hit[0].key(root) != call.key(scenario.counted_root):
        state.problems.append("the stop fell on %s instead" % (hit[0].key(root) if hit else "no call"))
    if code != scenario.expected_code:
        state.problems.append("after it was continued the run exited %d" % code)

    if stopped:
        examine(state, file_system, root, None, judge, *recovery)

    shutil.rmtree(root, ignore_errors=True)
    return state


def copy_when_stopped(process, file_system):
    """Once the shim has stopped the process and, on ext4, the journal has committed, copies the image and
    lets the process go on. Returns whether it stopped, and its exit code."""
    try:
        stopped = wait_until_stopped(process, STOP_TIMEOUT_SECONDS)
        if stopped:
            if file_system.settles_by_itself():
                time.sleep(COMMIT_WAIT_SECONDS)
            file_system.take_crash_copy()
            process.send_signal(signal.SIGCONT)
        return stopped, process.wait(300)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def wait_to_end(process, timeout=300):
    try:
        return process.wait(timeout)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def take_state_after_exit(scenario, file_system, settled, start, environment_for, judge, recovery):
    """The state after the run has exited: once the journal has committed on its own, or at once, which
    shows what the run itself flushed, folders and renames included."""
    state = State(scenario, ("after exit %d" if settled else "at exit %d, before the journal commits")
                  % scenario.expected_code)
    root = file_system.new_root(scenario.template)
    environment = environment_for(scenario) if scenario.faults else None
    code = wait_to_end(start(root, environment))
    state.problems += faults_not_made(root, environment)

    if code != scenario.expected_code:
        state.problems.append("the run exited %d" % code)

    if settled:
        time.sleep(COMMIT_WAIT_SECONDS)
    file_system.take_crash_copy()
    examine(state, file_system, root, code, judge, *recovery)
    shutil.rmtree(root, ignore_errors=True)
    return state


def examine(state, file_system, root, code, judge, installer=None, judge_recovered=None):
    """Judges what the crash copy holds; judge (state, entries, code) fills in its items and problems,
    code being None while the run is going. With an installer, its next run recovers the copy, and
    judge_recovered (state, code, recovered) judges what recovered_copy.recover returned."""
    recover = (lambda copy, mount_point, run_root: recovered_copy.recover(copy, mount_point, run_root, installer, RECOVERING_RUN)) \
        if installer else None
    state.fsck_code, entries, problem, recovered = file_system.examine_crash_copy(root, recover)
    state.file_system = file_system.kind
    if problem:
        state.problems.append(problem)
    if entries is not None:
        judge(state, entries, code)
    if recovered is not None:
        judge_recovered(state, code, recovered)


# The next run after a crash: every mode first finishes what a journal left.
RECOVERING_RUN = ["/VERIFY"]


def names_the_new_folder(record):
    """Whether there is a record of the run's installation, which names the VST3 folder it installed into,
    not one it moved from."""
    if record is None:
        return False
    try:
        return json.loads(record).get("vst3Folder", "").endswith("/" + VST3_FOLDER)
    except ValueError:
        return True


def judge_recovered(state, code, recovered):
    """After the next run on a crash copy: the installation is wholly new, with its record, or wholly what
    it was, without one; the one the run's exit code says once it has one; and nothing of the run's left."""
    scenario = state.scenario
    _, entries, record, journals, log = recovered
    problems_before = len(state.problems)
    labels = [item_label(entries, scenario.before, scenario.payload, d) for d in scenario.destinations]
    wholly_new = all(label in ("new", ALIKE) for label in labels)
    wholly_previous = all(label in ("previous", "absent, as before", ALIKE) for label in labels)

    if journals:
        state.problems.append("after the next run, journals are left: " + ", ".join(journals))
    if not (wholly_new or wholly_previous):
        state.problems.append("after the next run, the items are " + ", ".join(labels))
    elif wholly_new != names_the_new_folder(record):
        state.problems.append("after the next run, the items are %s, %s record" % (
            "new" if wholly_new else "previous", "with a" if record is not None else "without the new"))
    elif code is not None and wholly_new != (code == 0):
        state.problems.append("after the next run, the items are %s, though the run exited %d"
                              % ("new" if wholly_new else "previous", code))

    difference = describe_difference(outside_items(scenario.before, scenario.destinations),
                                     outside_items(entries, scenario.destinations))
    if difference:
        state.problems.append("after the next run, around the items: " + difference)
    if len(state.problems) > problems_before:
        state.problems.append("its log: " + " | ".join(log.splitlines()[-4:]))


def image_folder(jobs):
    """Where the images live: in memory when there is room, which keeps copying them cheap."""
    if os.path.isdir("/dev/shm") and shutil.disk_usage("/dev/shm").free > jobs * IMAGE_BYTES * 3:
        return tempfile.mkdtemp(prefix="installer-crash-states-", dir="/dev/shm")
    return tempfile.mkdtemp(prefix="installer-crash-states-")


def take_every_state(scenarios, start, environment_for, judge, file_systems, folder, jobs, kinds=("ext4",),
                     installer=None, judge_recovered=None):
    """Takes a state at each of every scenario's points and after each exits, on each kind of file system,
    on the file systems at once: on ext4 two after the exit (once the journal has committed and at once),
    on btrfs one (at once). start (root, environment) starts a run, under the fault shim when there is an
    environment; environment_for (scenario) is the shim's environment for it; judge, installer and
    judge_recovered are as examine takes them."""
    tasks = ([(s, call, True, kind) for kind in kinds for s in scenarios for call in s.points]
             + [(s, None, settled, kind) for kind in kinds for s in scenarios
                for settled in ((True, False) if kind == "ext4" else (False,))])
    print("Crash states to take on %s: %s, and after each exits; on %d file systems of each kind at once."
          % (" and ".join(kinds), ", ".join("%d steps %s" % (len(s.points), s.name) for s in scenarios), jobs))
    recovery = (installer, judge_recovered)

    def take(task, file_system):
        scenario, call, settled, _ = task
        if call is None:
            return take_state_after_exit(scenario, file_system, settled, start, environment_for, judge, recovery)
        return take_stopped_state(scenario, call, file_system, start, environment_for, judge, recovery)

    return take_on_file_systems(take, tasks, file_systems, folder, jobs)


def take_on_file_systems(take, tasks, file_systems, folder, jobs):
    """take (task, file system) for every task, whose last field is the kind of file system it needs, on
    up to jobs file systems of each kind at once; file_systems, which holds one ext4 file system, gets the
    others, and the caller closes them all."""
    free = {}
    for kind in dict.fromkeys(task[-1] for task in tasks):
        ours = [f for f in file_systems if f.kind == kind]
        while len(ours) < min(jobs, sum(1 for task in tasks if task[-1] == kind)):
            ours.append(FileSystem(folder, len(file_systems), kind))
            file_systems.append(ours[-1])
        free[kind] = queue.Queue()
        for file_system in ours:
            free[kind].put(file_system)

    def take_on_a_free_one(task):
        file_system = free[task[-1]].get()
        try:
            return take(task, file_system)
        finally:
            free[task[-1]].put(file_system)

    return run_parallel(take_on_a_free_one, tasks, len(file_systems))


def print_report(states, started):
    def where(s):
        """The scenario and the kind of file system a state was taken in."""
        return "%s, %s" % (s.scenario.name, s.file_system)

    rows = []
    for name in dict.fromkeys(where(s) for s in states):
        ours = [s for s in states if where(s) == name]
        for step in dict.fromkeys(s.step for s in ours):
            at_step = [s for s in ours if s.step == step]
            rows.append([name, step, len(at_step), sum(1 for s in at_step if not s.problems)])
    print_table("Crash states by step:", rows, ["", "step", "taken", "held"])

    # Grouped by scenario, the states of running installations first.
    items = collections.Counter((where(s), "running" if s.call else s.step, label)
                                for s in sorted(states, key=lambda s: s.call is None) for label in s.items)
    scenarios = list(dict.fromkeys(where(s) for s in states))
    rows = sorted(([n, when, label, count] for (n, when, label), count in items.items()),
                  key=lambda row: scenarios.index(row[0]))
    print_table("Items in the crash states:", rows, ["", "", "item", "count"])

    fsck = collections.Counter(s.fsck_code for s in states if s.fsck_code is not None)
    print("e2fsck on the copies (free counts corrected, any other repair is damage): "
          + ", ".join("exit %d in %d" % kv for kv in sorted(fsck.items())))

    shown = collections.Counter()
    for s in states:
        if s.problems:
            shown[(where(s), s.step)] += 1
            if shown[(where(s), s.step)] <= 3:
                at = ("stopped before %s of %s" % (s.call.op, s.call.key(s.scenario.counted_root)[1]
                                                    .replace("<root>/home/", ""))) if s.call else s.step
                print("NOT HELD (%s, %s): %s" % (where(s), at, "; ".join(s.problems)))

    for name in scenarios:
        ours = [s for s in states if where(s) == name]
        print("  %s: %d taken, %d held" % (name, len(ours), sum(1 for s in ours if not s.problems)))

    held = sum(1 for s in states if not s.problems)
    kinds = list(dict.fromkeys(s.file_system for s in states))
    print("Crash states: %d taken, %d held, each recovered by the next run (%s; %.0f s)." % (
        len(states), held, ", ".join("%s %d of %d" % (kind, sum(1 for s in states if s.file_system == kind and not s.problems),
                                                        sum(1 for s in states if s.file_system == kind)) for kind in kinds),
        time.monotonic() - started))
    return held == len(states)


def main():
    started = time.monotonic()

    if os.geteuid() != 0:
        print("Crash states: skipped, making and mounting a file system needs root")
        return SKIPPED

    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    jobs = job_count()
    folder = image_folder(jobs)
    scratch = tempfile.mkdtemp(prefix="installer-crash-templates-")
    file_systems = []

    try:
        try:
            file_systems.append(FileSystem(folder, 0))
        except Refused as refusal:
            print("Crash states: skipped, %s" % refusal)
            return SKIPPED

        scenarios = [Scenario("first installation", user_files_only, 0),
                     Scenario("over an earlier one", make_older_installation, 0),
                     Scenario("rolled back", make_older_installation, 3, FAILING_VERIFICATION)]
        if not ALL_USERS:
            scenarios.append(Scenario("moved from another folder", installed_elsewhere(installer), 0,
                                      moved=[MOVED_FROM_FOLDER + "/Solar Canyon.vst3"]))

        for scenario in scenarios:
            prepare(scenario, scratch)
            keep_new_items(installer, scenario, file_systems[0])
            count_steps(installer, scenario, file_systems[0], scratch)

        states = take_every_state(scenarios, installer.start, environment_for, judge, file_systems, folder, jobs,
                                  FILE_SYSTEM_KINDS, installer.executable, judge_recovered)
    finally:
        for file_system in file_systems:
            file_system.close()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)

    unflushed = [(s.name, change) for s in scenarios for change in s.unflushed]
    for name, change in unflushed:
        print("NOT HELD (%s): %s" % (name, change))
    print("Flushes: every change to a destination's folder flushed before the commit and before the run ended, "
          "in %d of %d scenarios." % (sum(1 for s in scenarios if not s.unflushed), len(scenarios)))
    return 0 if print_report(states, started) and not unflushed else 1


if __name__ == "__main__":
    sys.exit(main())
