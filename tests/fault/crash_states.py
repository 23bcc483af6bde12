"""Crash states on a real ext4 file system: what a power cut would leave on the disk at each step of an
installation that changes the file system, and after it has exited.

Each run works in an ext4 image file of its own, mounted through a loop device with a journal commit
every second. The silent installation is stopped by the fault shim just before one of its renames,
removals or flushes (FAULT_STOP_AT); once the journal has committed, the image file is copied while it
is still mounted. Dirty data is written back only after minutes, so the copy holds exactly what the disk
would hold if the power went at that moment. The run is then continued and must end as it would have.
Each copy is repaired by e2fsck, mounted read-only and judged: every item wholly previous or wholly new
by every file's digest, or absent with the whole previous item under its ".old-" name while the run is
still going; the user's files around the items untouched; after exit 0 every item new and both plug-in
executables executable, after a rollback every item previous.

Three installations are taken apart this way: a first installation, one over an earlier installation,
and one over an earlier installation whose verification fails, so that it rolls back.

Exits with 77 when the machine refuses loop devices or mounting.

Usage: crash_states.py INSTALLER SHIM ARCHIVE
"""

import collections
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import payload_items
from installruns import (DESTINATIONS, VST3_FOLDER, WORK_FOLDER_PREFIX, Installer, check_payload_installed,
                         classify_steps, describe_difference, faults_made, faults_not_made,
                         forget_installation_record, job_count, make_older_installation, outside_items, print_table,
                         read_log, run_parallel, snapshot, subtree, wait_until_stopped)

SKIPPED = 77
IMAGE_BYTES = 256 * 1024 * 1024
COMMIT_SECONDS = 1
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
EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
# The digest check of the installed VST3 executable fails, which rolls the installation back.
FAILING_VERIFICATION = {"FAULT_AT": "1\topen_read\t<root>/home/" + VST3_FOLDER
                        + "/Solar Canyon.vst3/Contents/MacOS/Solar Canyon\t"}


class Refused(Exception):
    """The machine does not let the test make or mount a file system."""


def command(arguments):
    result = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout.strip()


def mount(image, mount_point, options):
    # mount sets the loop device up itself and lets it go at unmount, so none is left behind.
    code, output = command(["mount", "-t", "ext4", "-o", "loop," + options, image, mount_point])
    if code != 0:
        raise Refused("mount -o loop,%s refused: %s" % (options, output))


def unmount(mount_point):
    if command(["umount", mount_point])[0] != 0:
        command(["umount", "-l", mount_point])


def repairs(fsck_output):
    """The problems e2fsck fixed: each question it answered yes, with the text that asked it."""
    lines = fsck_output.splitlines()
    found = []
    for i, line in enumerate(lines):
        if "? yes" in line:
            question = line[:line.rindex("?")].rsplit(".", 1)[0].strip()
            found.append(question if " " in question else lines[i - 1].strip())
    return found


def read_crash_copy(copy, mount_point, folder):
    """Repairs an image's copy with e2fsck, snapshots the folder inside it from a read-only mount at
    mount_point, and removes the copy. Returns e2fsck's exit code, the entries (None when the copy could
    not be read) and what went wrong."""
    try:
        fsck_code, output = command(["e2fsck", "-fy", copy])
        if fsck_code >= 4:
            return fsck_code, None, "e2fsck left errors: " + output.splitlines()[-1]

        damage = [r for r in repairs(output) if not any(expected in r for expected in EXPECTED_REPAIRS)]
        if damage:
            return fsck_code, None, "e2fsck repaired damage: " + "; ".join(damage)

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
    """An ext4 file system in an image file of its own, mounted with a short journal commit interval, and
    a second mount point where copies of its image are looked at."""

    def __init__(self, folder, number):
        self.image = os.path.join(folder, "fs%02d.img" % number)
        self.mount_point = os.path.join(folder, "fs%02d" % number)
        self.copy = os.path.join(folder, "fs%02d-crash.img" % number)
        self.copy_mount_point = os.path.join(folder, "fs%02d-crash" % number)
        self.runs = 0
        os.makedirs(self.mount_point)
        os.makedirs(self.copy_mount_point)

        with open(self.image, "wb") as image:
            image.truncate(IMAGE_BYTES)

        code, output = command(["mkfs.ext4", "-q", "-F", self.image])
        if code != 0:
            raise Refused("mkfs.ext4 failed: " + output)

        mount(self.image, self.mount_point, "commit=%d" % COMMIT_SECONDS)
        self.mounted = True

    def new_root(self, template):
        self.runs += 1
        root = os.path.join(self.mount_point, "run%04d" % self.runs)
        shutil.copytree(template, root, symlinks=True)
        forget_installation_record(root)
        # What was there before the run is on the disk before the run begins.
        command(["sync", "-f", root])
        return root

    def take_crash_copy(self):
        code, output = command(["cp", "--sparse=always", self.image, self.copy])
        if code != 0:
            raise RuntimeError("copying the image failed: " + output)

    def examine_crash_copy(self, root):
        """Repairs the copy with e2fsck and snapshots the run's home from a read-only mount of it. Returns
        e2fsck's exit code, the entries (None when the copy could not be read) and what went wrong."""
        return read_crash_copy(self.copy, self.copy_mount_point, os.path.join(os.path.basename(root), "home"))

    def close(self):
        if self.mounted:
            unmount(self.mount_point)
            self.mounted = False
        os.remove(self.image)


class Scenario:
    """One kind of installation: the home it starts from, the faults it runs under, the exit code it
    ends with, and, once counted, the items before and after and the steps to stop at."""

    def __init__(self, name, make_home, expected_code, faults=None):
        self.name = name
        self.make_home = make_home
        self.expected_code = expected_code
        self.faults = faults or {}
        self.template = None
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
    shutil.rmtree(root)
    problems = check_payload_installed(installer, scenario.payload)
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

    if scenario.faults:
        if not failed_at:
            raise RuntimeError(scenario.name + ": the verification never read the VST3 executable")
        start = next(i for i, c in enumerate(calls) if c.number == failed_at[0]) + 1
        calls = calls[start:]
        for call in calls:
            call.step = rollback_step(call)

    scenario.points = [c for c in calls if c.op in CHANGING_OPERATIONS
                       and WORK_FOLDER_PREFIX not in c.path + "\t" + c.second]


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
        return "previous" if previous else "absent, as before"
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


# What an item may be while the installation runs, after it has succeeded and after it has rolled back.
ALLOWED_ITEMS = {
    None: {"previous", "absent, as before", "new", "new, not yet executable", "absent, previous under .old-"},
    0: {"new"},
    3: {"previous", "absent, as before"},
}


def content(entry):
    """An entry without its permission bits: its type and its digest or link target."""
    return entry if entry is None or entry[0] == "link" else entry[:1] + entry[2:]


def contents(entries):
    return {path: content(entry) for path, entry in entries.items()}


def is_transient(path):
    return any(path.startswith(d + marker) for d in DESTINATIONS for marker in payload_items.TRANSIENT_MARKERS)


def judge(state, entries, code):
    """Fills in what the state holds and what is wrong with it; code is None while the run is going."""
    scenario = state.scenario

    for destination in DESTINATIONS:
        label = item_label(entries, scenario.before, scenario.payload, destination)
        state.items.append(label)
        if label not in ALLOWED_ITEMS[code]:
            state.problems.append("%s: %s" % (destination.split("/")[-1], label))

    outside = {p: e for p, e in outside_items(entries).items() if not is_transient(p)}
    difference = describe_difference(outside_items(scenario.before), outside)
    if difference:
        state.problems.append("around the items: " + difference)


def take_stopped_state(scenario, call, file_system, start, environment_for, judge):
    """The state at a call: the run is stopped before it, the image copied once the journal has
    committed, and the run let go on."""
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
        examine(state, file_system, root, None, judge)

    shutil.rmtree(root, ignore_errors=True)
    return state


def copy_when_stopped(process, file_system):
    """Once the shim has stopped the process and the journal has committed, copies the image and lets
    the process go on. Returns whether it stopped, and its exit code."""
    try:
        stopped = wait_until_stopped(process, STOP_TIMEOUT_SECONDS)
        if stopped:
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


def take_state_after_exit(scenario, file_system, settled, start, environment_for, judge):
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
    examine(state, file_system, root, code, judge)
    shutil.rmtree(root, ignore_errors=True)
    return state


def examine(state, file_system, root, code, judge):
    """Judges what the crash copy holds; judge (state, entries, code) fills in its items and problems,
    code being None while the run is going."""
    state.fsck_code, entries, problem = file_system.examine_crash_copy(root)
    if entries is None:
        state.problems.append(problem)
    else:
        judge(state, entries, code)


def image_folder(jobs):
    """Where the images live: in memory when there is room, which keeps copying them cheap."""
    if os.path.isdir("/dev/shm") and shutil.disk_usage("/dev/shm").free > jobs * IMAGE_BYTES * 3:
        return tempfile.mkdtemp(prefix="installer-crash-states-", dir="/dev/shm")
    return tempfile.mkdtemp(prefix="installer-crash-states-")


def take_every_state(scenarios, start, environment_for, judge, file_systems, folder, jobs):
    """Takes a state at each of every scenario's points and two after each exits, on the file systems at
    once. start (root, environment) starts a run, under the fault shim when there is an environment;
    environment_for (scenario) is the shim's environment for it; judge is as examine takes it."""
    tasks = ([(s, call, True) for s in scenarios for call in s.points]
             + [(s, None, settled) for s in scenarios for settled in (True, False)])
    print("Crash states to take: %s, and two after each exits; on %d file systems at once."
          % (", ".join("%d steps %s" % (len(s.points), s.name) for s in scenarios), jobs))

    def take(task, file_system):
        scenario, call, settled = task
        if call is None:
            return take_state_after_exit(scenario, file_system, settled, start, environment_for, judge)
        return take_stopped_state(scenario, call, file_system, start, environment_for, judge)

    return take_on_file_systems(take, tasks, file_systems, folder, jobs)


def take_on_file_systems(take, tasks, file_systems, folder, jobs):
    """take (task, file system) for every task, on up to jobs file systems at once; file_systems, which
    holds one, gets the others, and the caller closes them all."""
    while len(file_systems) < min(jobs, len(tasks)):
        file_systems.append(FileSystem(folder, len(file_systems)))

    free = queue.Queue()
    for file_system in file_systems:
        free.put(file_system)

    def take_on_a_free_one(task):
        file_system = free.get()
        try:
            return take(task, file_system)
        finally:
            free.put(file_system)

    return run_parallel(take_on_a_free_one, tasks, len(file_systems))


def print_report(states, started):
    rows = []
    for scenario in dict.fromkeys(s.scenario for s in states):
        ours = [s for s in states if s.scenario is scenario]
        for step in dict.fromkeys(s.step for s in ours):
            at_step = [s for s in ours if s.step == step]
            rows.append([scenario.name, step, len(at_step), sum(1 for s in at_step if not s.problems)])
    print_table("Crash states by step:", rows, ["", "step", "taken", "held"])

    # Grouped by scenario, the states of running installations first.
    items = collections.Counter((s.scenario.name, "running" if s.call else s.step, label)
                                for s in sorted(states, key=lambda s: s.call is None) for label in s.items)
    scenarios = list(dict.fromkeys(s.scenario.name for s in states))
    rows = sorted(([n, when, label, count] for (n, when, label), count in items.items()),
                  key=lambda row: scenarios.index(row[0]))
    print_table("Items in the crash states:", rows, ["", "", "item", "count"])

    fsck = collections.Counter(s.fsck_code for s in states if s.fsck_code is not None)
    print("e2fsck on the copies (free counts corrected, any other repair is damage): "
          + ", ".join("exit %d in %d" % kv for kv in sorted(fsck.items())))

    shown = collections.Counter()
    for s in states:
        if s.problems:
            shown[(s.scenario.name, s.step)] += 1
            if shown[(s.scenario.name, s.step)] <= 3:
                where = ("stopped before %s of %s" % (s.call.op, s.call.key(s.scenario.counted_root)[1]
                                                       .replace("<root>/home/", ""))) if s.call else s.step
                print("NOT HELD (%s, %s): %s" % (s.scenario.name, where, "; ".join(s.problems)))

    for scenario in dict.fromkeys(s.scenario for s in states):
        ours = [s for s in states if s.scenario is scenario]
        print("  %s: %d taken, %d held" % (scenario.name, len(ours), sum(1 for s in ours if not s.problems)))

    held = sum(1 for s in states if not s.problems)
    print("Crash states: %d taken, %d held (%.0f s)." % (len(states), held, time.monotonic() - started))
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

        for scenario in scenarios:
            prepare(scenario, scratch)
            keep_new_items(installer, scenario, file_systems[0])
            count_steps(installer, scenario, file_systems[0], scratch)

        states = take_every_state(scenarios, installer.start, environment_for, judge, file_systems, folder, jobs)
    finally:
        for file_system in file_systems:
            file_system.close()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)

    return 0 if print_report(states, started) else 1


if __name__ == "__main__":
    sys.exit(main())
