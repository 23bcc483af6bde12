"""Runs of the real installer in throwaway homes, under the fault shim, and the checks made on them.

Each run gets a root folder with "home" (HOME, holding an older installation and files of the user's
around it) and "tmp" (TMPDIR). A snapshot records every entry below a folder without following
symbolic links: its type, its permission bits, and the SHA-256 of a file or the target of a link.
"""

import collections
import concurrent.futures
import hashlib
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import payload_items

VST3_FOLDER = payload_items.DEFAULT_VST3_FOLDER

# The four installed items, relative to the home folder, in the transaction's order.
DESTINATIONS = payload_items.destinations()

COMPONENTS_FOLDER = os.path.dirname(DESTINATIONS[1])
DOCUMENTS_FOLDER = os.path.dirname(DESTINATIONS[2])

WORK_FOLDER_PREFIX = payload_items.WORK_FOLDER_PREFIX

# With FAULT_ALL_USERS=1 (all_users.py) every run installs for every user (/ALLUSERS), as root, in a mount
# namespace of its own where the run's home/Library is mounted on /Library: the items land where a
# per-user run puts them below the run's home, and the fault shim watches and logs their paths as if
# they were there, so every check below holds for both. The installer's own folder, which then lies
# below the home, is left out of the snapshots, as the caches and state folders of a per-user run are.
ALL_USERS = os.environ.get("FAULT_ALL_USERS") == "1"
MACHINE_LIBRARY = "/Library"
MACHINE_INSTALLER_FOLDER = "Library/Application Support/KORVEL SOLAR CANYON Installer"

# Steps whose failures the installation ignores by design: it has already committed.
IGNORED_STEPS = {"commit: delete previous items", "commit: delete staging folders", "commit: flush the folders",
                 "cleanup: remove extraction folder"}


def write_file(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(path, mode)


# What the older installation below holds of the user's inside the items (as a removal would keep it): an
# update over it carries each into the new item at the same path.
CARRIED_ENTRIES = (VST3_FOLDER + "/Solar Canyon.vst3/Contents/Resources/Legacy Skin.png",
                   VST3_FOLDER + "/Solar Canyon.vst3/Contents/Samples",
                   DOCUMENTS_FOLDER + "/Instructions/My notes.txt")


def bundle_property_list(identifier, version):
    """An Info.plist as the product's builds write it, with the keys an installation reads."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
            "  <key>CFBundleIdentifier</key>\n  <string>%s</string>\n"
            "  <key>CFBundleShortVersionString</key>\n  <string>%s</string>\n</dict>\n</plist>\n" % (identifier, version))


def make_older_installation(home):
    """An installation of an earlier version, with things of the user's inside and around it."""
    vst3 = os.path.join(home, VST3_FOLDER)
    components = os.path.join(home, COMPONENTS_FOLDER)
    documents = os.path.join(home, DOCUMENTS_FOLDER)

    bundle = os.path.join(vst3, "Solar Canyon.vst3/Contents")
    write_file(bundle + "/Info.plist", bundle_property_list("com.korvel.solarcanyon.vst3", "1.0.14"))
    write_file(bundle + "/MacOS/Solar Canyon", b"\xcf\xfa\xed\xfe old vst3 " * 500, 0o755)
    write_file(bundle + "/Resources/Legacy Skin.png", b"\x89PNG old skin " * 40)
    # A link the user made inside the old bundle to their own samples: removing the old bundle must
    # never follow it.
    os.symlink("../../../../../../Music/Samples", bundle + "/Samples")
    write_file(os.path.join(home, "Music/Samples/Kick.wav"), b"RIFF kick " * 300)

    component = os.path.join(components, "Solar Canyon.component/Contents")
    write_file(component + "/Info.plist", bundle_property_list("com.korvel.solarcanyon.component", "1.0.14"))
    write_file(component + "/MacOS/Solar Canyon", b"\xcf\xfa\xed\xfe old au " * 500, 0o755)

    write_file(documents + "/Instructions/EN/Manual.pdf", b"%PDF-1.4 old manual " * 100)
    write_file(documents + "/Instructions/My notes.txt", "notes the user kept with the manual\n")
    write_file(documents + "/THIRD_PARTY_NOTICES.txt", "old notices\n")

    # Beside the destinations: other plug-ins and the user's presets.
    write_file(vst3 + "/Other Plugin.vst3/Contents/MacOS/Other Plugin", b"other plug-in", 0o755)
    write_file(vst3 + "/Solar Canyon.vst3 notes.txt", "a file whose name begins like the bundle's\n")
    write_file(components + "/Other.component/Contents/Info.plist", "<plist>other</plist>\n")
    write_file(documents + "/Presets/Warm Pad.preset", "warm pad\n")
    write_file(documents + "/Presets.txt", "user presets\n")


def remove_carried_entries(home):
    """Takes the user's entries inside the items away, for cases that need the items to hold only what an
    installation places."""
    for entry in CARRIED_ENTRIES:
        path = os.path.join(home, entry)
        if os.path.lexists(path):
            os.unlink(path)


def snapshot(folder):
    entries = {}

    for parent, folders, files in os.walk(folder):
        if ALL_USERS:
            folders[:] = [f for f in folders if os.path.relpath(os.path.join(parent, f), folder) != MACHINE_INSTALLER_FOLDER]

        for name in folders + files:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            info = os.lstat(path)

            if os.path.islink(path):
                entries[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[relative] = ("folder", oct(info.st_mode & 0o7777))
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                entries[relative] = ("file", oct(info.st_mode & 0o7777), digest)

        folders[:] = [f for f in folders if not os.path.islink(os.path.join(parent, f))]

    return entries


def subtree(entries, top):
    """The entries of one item, keyed relative to it ("" for the item itself)."""
    result = {}

    for path, entry in entries.items():
        if path == top:
            result[""] = entry
        elif path.startswith(top + "/"):
            result[path[len(top) + 1:]] = entry

    return result


def outside_items(entries, destinations=DESTINATIONS):
    return {path: entry for path, entry in entries.items()
            if not any(path == d or path.startswith(d + "/") for d in destinations)}


def describe_difference(expected, actual, limit=3):
    missing = sorted(set(expected) - set(actual))
    extra = sorted(set(actual) - set(expected))
    changed = sorted(p for p in set(expected) & set(actual) if expected[p] != actual[p])
    parts = []

    for label, paths in (("missing", missing), ("new", extra), ("changed", changed)):
        if paths:
            parts.append(label + " " + ", ".join(repr(p or ".") for p in paths[:limit])
                         + (" and %d more" % (len(paths) - limit) if len(paths) > limit else ""))

    return "; ".join(parts)


def run_environment(root):
    """HOME, TMPDIR, the caches folder that holds the installation lock, the state folder that holds the
    installation's record and the journals, and every other XDG folder, all in the run's root; they lie
    beside the home, so that the installer's own files leave the home as it was."""
    return {"HOME": os.path.join(root, "home"), "TMPDIR": os.path.join(root, "tmp"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"), "XDG_STATE_HOME": os.path.join(root, "state"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime")}


def installer_command(root, arguments, env):
    """The command and environment that run the installer with these arguments for the run's root: as
    they are, or for every user (ALL_USERS) in a mount namespace of its own, with the run's paths below
    /Library written as the installer sees them and the fault shim loaded into the installer alone."""
    if not ALL_USERS:
        return arguments, env

    library = os.path.join(root, "home", "Library")
    os.makedirs(library, exist_ok=True)
    env = dict(env)
    env.update({"FAULT_ALIAS_FROM": MACHINE_LIBRARY, "FAULT_ALIAS_TO": library,
                "INSTALLER_PRELOAD": env.pop("LD_PRELOAD", "")})
    script = 'mount --bind "$0" /Library && exec env LD_PRELOAD="$INSTALLER_PRELOAD" "$@"'
    machine_arguments = [a.replace(library, MACHINE_LIBRARY) for a in arguments] + ["/ALLUSERS"]
    return ["unshare", "--mount", "sh", "-c", script, library] + machine_arguments, env


def scope_problems(root):
    """What shows that a run without faults did not install for the scope asked for: for every user, its
    record lies in the installer's own folder below /Library and no per-user record was made."""
    if not ALL_USERS:
        return []

    problems = []
    if not os.path.isfile(os.path.join(root, "home", MACHINE_INSTALLER_FOLDER, "record.json")):
        problems.append("no record in the installer's folder for every user")
    if os.path.exists(os.path.join(root, "state")) or os.path.exists(os.path.join(root, "cache")):
        problems.append("a per-user caches or state folder was made")
    return problems


def forget_installation_record(root):
    """A root copied from a template holds the template's record, which names the template's folders:
    the copy starts as an installation that an earlier installer made, without a record."""
    shutil.rmtree(os.path.join(root, "state"), ignore_errors=True)


LOCK_FILE_NAME = "KORVEL SOLAR CANYON Installer.lock"
# The installer's private folder in the caches folder, which holds the lock.
INSTALLER_FOLDER_NAME = "KORVEL SOLAR CANYON Installer"
# In the state folder, beside the installation's record, the journals of the runs.
JOURNALS_FOLDER_NAME = "KORVEL SOLAR CANYON Installer journals"
STATE_FOLDER = "/state"


def in_state_folder(call):
    """True for a call on the state folder that holds the installation's record, or inside it; for every
    user, on the record beside the lock."""
    if ALL_USERS:
        return any("/" + INSTALLER_FOLDER_NAME + "/record.json" in p for p in (call.path, call.second) if p)
    return any(p.endswith(STATE_FOLDER) or STATE_FOLDER + "/" in p for p in (call.path, call.second) if p)


def lock_file(root):
    return os.path.join(root, "cache", INSTALLER_FOLDER_NAME, LOCK_FILE_NAME)


class Installer:
    def __init__(self, executable, shim, archive):
        self.executable = executable
        self.shim = shim
        self.archive = archive

    def start(self, root, environment=None, vst3=None):
        """Starts a silent installation into the run's home; with an environment, under the fault shim
        watching the run's root and reporting its faults to fault_report (root)."""
        env = dict(os.environ)
        env.update(run_environment(root))

        for name in [n for n in env if n.startswith("FAULT_")]:
            del env[name]

        if environment:
            env.update({"LD_PRELOAD": self.shim, "FAULT_PATH": root, "FAULT_REPORT": fault_report(root)})
            env.update(environment)

        vst3 = vst3 or os.path.join(root, "home", VST3_FOLDER)
        command, env = installer_command(root, [self.executable, "/S", "/ACCEPTLICENSE", "/VST3DIR=" + vst3], env)
        return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, root, environment=None, timeout=300, vst3=None):
        process = self.start(root, environment, vst3)
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise

    def manifest_files(self):
        with zipfile.ZipFile(self.archive) as archive:
            return json.loads(archive.read("manifest.json"))["files"]


def check_payload_installed(installer, entries, vst3_folder=VST3_FOLDER):
    """Problems of an installation measured against the payload's manifest; empty when it is exact, beside
    the user's entries that an update carries over. Paths are relative to the home folder, where the VST3
    folder is unless another is given."""
    problems = []
    expected_files = {}
    destinations = payload_items.destinations(vst3_folder)

    for f in installer.manifest_files():
        expected_files[payload_items.installed_path(f["path"], vst3_folder)] = f["sha256"]

    carried = {path.replace(VST3_FOLDER, vst3_folder, 1) for path in CARRIED_ENTRIES}
    installed_files = {p: e for p, e in entries.items()
                       if e[0] != "folder" and p not in carried and any(p.startswith(d + "/") or p == d for d in destinations)}

    if set(installed_files) != set(expected_files):
        problems.append("installed files differ from the manifest: "
                        + describe_difference(expected_files, installed_files))

    for path, digest in expected_files.items():
        entry = installed_files.get(path)
        if entry is not None and (entry[0] != "file" or entry[2] != digest):
            problems.append(path + " does not match its digest")

    for path in payload_items.plugin_executables(vst3_folder):
        entry = entries.get(path)
        if entry is None or entry[0] != "file" or int(entry[1], 8) & 0o111 != 0o111:
            problems.append(path + " is not executable for everyone")

    return problems


def judge(root, code, before, payload):
    """What is wrong after a run that had one call fail; nothing when the run kept every promise."""
    if code not in (0, 3):
        return ["exit code %d" % code]

    return differences(root, before if code == 3 else payload, outside_items(before),
                       "not as it was" if code == 3 else "not the payload")


def differences(root, expected_items, expected_around, wrong_item):
    """What a run's home holds other than expected, item by item ("<item> is <wrong_item>: ...") and around
    the items, and whatever it left in the temporary folder."""
    problems = []
    entries = snapshot(os.path.join(root, "home"))

    for destination in DESTINATIONS:
        difference = describe_difference(subtree(expected_items, destination), subtree(entries, destination))
        if difference:
            problems.append("%s is %s: %s" % (destination.split("/")[-1], wrong_item, difference))

    difference = describe_difference(expected_around, outside_items(entries))
    if difference:
        problems.append("around the items: " + difference)

    left = os.listdir(os.path.join(root, "tmp"))
    if left:
        problems.append("left in the temporary folder: " + ", ".join(sorted(left)))

    return problems


class Scratch:
    """Run roots in a folder of their own; on a RAM disk when there is room, which keeps fsync cheap."""

    def __init__(self, jobs, bytes_per_run):
        base = os.environ.get("FAULT_SCRATCH")

        if base is None and os.path.isdir("/dev/shm"):
            free = shutil.disk_usage("/dev/shm").free
            if free > jobs * bytes_per_run * 2:
                base = "/dev/shm"

        self.folder = tempfile.mkdtemp(prefix="installer-faults-", dir=base)
        self.numbers = itertools.count(1)

    def new_root(self, template=None):
        root = os.path.join(self.folder, "run%06d" % next(self.numbers))

        if template is not None:
            shutil.copytree(template, root, symlinks=True)
            forget_installation_record(root)
        else:
            os.makedirs(os.path.join(root, "home"))
            os.makedirs(os.path.join(root, "tmp"))

        return root

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def make_template(scratch):
    root = scratch.new_root()
    make_older_installation(os.path.join(root, "home"))
    return root


class Call:
    def __init__(self, fields):
        self.number = int(fields[0])
        self.op = fields[1]
        self.site = fields[2]
        self.path = fields[3]
        self.second = fields[4] if len(fields) > 4 else ""
        self.step = "other"
        self.last_at_site = False
        self.ordinal = None

    def key(self, root):
        """What names this kind of call in any run: the operation and its paths, with run identifiers removed."""
        return (self.op, normalised(self.path, root), normalised(self.second, root))

    def point(self, root):
        """The shim's name for this call in any run: the how-manyth call of its kind it is, and the kind.
        Unlike the call's number it stays the same when threads working side by side change the order in
        which their calls are made."""
        return "\t".join([str(self.ordinal)] + list(self.key(root)))


def waiting_log(root):
    """The shim's settings that log a run's calls, for wait_until_waiting_for_lock."""
    return {"FAULT_LOG": os.path.join(root, "calls.log")}


def wait_until_waiting_for_lock(process, root, timeout=120):
    """True once a run started with waiting_log (root) has tried the installation lock and found it held,
    so that it is waiting for it; False when the process ended first or the time ran out."""
    deadline = time.monotonic() + timeout
    log, lock = waiting_log(root)["FAULT_LOG"], lock_file(root)

    while process.poll() is None and time.monotonic() < deadline:
        if os.path.exists(log) and any(call.op == "lock" and call.path == lock for call in read_log(log)):
            return True
        time.sleep(0.01)

    return False


def wait_until_stopped(process, timeout=120):
    """True once every thread of the process stands still, stopped by the shim; False when the process
    ended first or the time ran out."""
    deadline = time.monotonic() + timeout

    while process.poll() is None and time.monotonic() < deadline:
        try:
            states = []
            for task in os.listdir("/proc/%d/task" % process.pid):
                with open("/proc/%d/task/%s/stat" % (process.pid, task)) as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            if states and all(state == "T" for state in states):
                return True
        except OSError:
            pass
        time.sleep(0.002)

    return False


def normalised(path, root):
    path = path.replace(root, "<root>") if root else path
    return re.sub(r"[0-9a-f]{32}", "<id>", path)


def log_lines(path):
    """The tab-separated fields of each line of a shim's log or report."""
    if not os.path.exists(path):
        return []

    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n").split("\t") for line in f]


def read_log(path, root=None):
    """The calls of a log in the order they were made; with the run's root, each knows its point."""
    calls = [Call(fields) for fields in log_lines(path) if len(fields) >= 4]

    if root is not None:
        seen = collections.Counter()
        for call in calls:
            seen[call.key(root)] += 1
            call.ordinal = seen[call.key(root)]

    return calls


# The shims' settings that each ask for a fault, and the name the shims' report gives that fault once made.
FAULTS = {"FAULT_AT": "failed", "FAULT_KILL_AT": "killed", "FAULT_STOP_AT": "stopped",
          "FAULT_REFUSE_MOVE_FROM": "refused", "FAULT_THROW_AFTER_MOVE_TO": "threw"}


def fault_report(root):
    """Where the shims of a run report the faults they make, unless its settings name another file."""
    return os.path.join(root, "faults.report")


def read_report(path):
    """The faults a report names in the order they were made: each the call it fell on, as read_log reads
    a call, with .fault saying which fault it was."""
    calls = []

    for fields in log_lines(path):
        if len(fields) >= 5:
            call = Call(fields[1:])
            call.fault = fields[0]
            calls.append(call)

    return calls


def faults_made(report, fault):
    return [call for call in read_report(report) if call.fault == fault]


def faults_not_made(root, environment):
    """What is wrong when the shims did not make every fault that a run's settings ask for: a test that
    relies on a fault holds only when the fault was made."""
    environment = environment or {}
    made = {call.fault for call in read_report(environment.get("FAULT_REPORT", fault_report(root)))}
    return ["the fault that %s=%s asks for was never made" % (name, environment[name].replace("\t", " "))
            for name, fault in FAULTS.items() if name in environment and fault not in made]


# The two empty files in the extraction folder by which the space check tells whether copies share blocks.
SHARED_BLOCKS_PROBE = ("blocks-shared.original", "blocks-shared.copy")


def is_shared_blocks_probe(path):
    return WORK_FOLDER_PREFIX in path and os.path.basename(path) in SHARED_BLOCKS_PROBE


def is_item_parent(path):
    """True for the folder inside an extraction folder that holds an item's extracted copy."""
    return any(re.search(re.escape(WORK_FOLDER_PREFIX) + "[0-9a-f]{32}/" + re.escape(os.path.dirname(item.payload_path)) + "$", path)
               for item in payload_items.ITEMS)


def is_carrying(path):
    """True for a call on an entry that an update carries, in the previous item or in its staged copy."""
    plain = os.path.normpath(re.sub(re.escape(payload_items.STAGED_MARKER) + "[0-9a-f]{32}", "", path))
    return any(plain.endswith("/home/" + entry) or "/home/" + entry + "/" in plain for entry in CARRIED_ENTRIES)


def classify_steps(calls):
    """Names the installation step of each call of a complete run, from its paths and their order."""
    staging_begun = swap_done = commit_begun = cleanup_begun = manifest_read = False
    # The digests of the installed files are read before the swap is flushed; after the last read, the
    # folders and executables are opened to be flushed.
    last_read = max((i for i, c in enumerate(calls) if c.op == "read" and "/home/" in c.path), default=-1)

    for i, call in enumerate(calls):
        paths = call.path + "\t" + call.second
        in_work = WORK_FOLDER_PREFIX in call.path
        is_work_folder = in_work and call.path.rstrip("/").split("/")[-1].startswith(WORK_FOLDER_PREFIX)
        flushing = call.op in ("open_read", "flush")
        following = calls[i + 1] if i + 1 < len(calls) else None

        if call.path.endswith("/manifest.json"):
            manifest_read = True

        # Its failures only make the space check count each staged copy in full.
        if is_shared_blocks_probe(call.path):
            call.step = "space check: tell whether copies share blocks"
            continue

        # Staging begins by opening the folders on the way to the first item's destination, from the root, or
        # the folder that holds its extracted copy: after the digests nothing else is opened.
        if payload_items.STAGED_MARKER in paths or (manifest_read and call.op == "open_read" and (
                is_item_parent(call.path) or not (in_work or JOURNALS_FOLDER_NAME in paths or in_state_folder(call)
                                                  or LOCK_FILE_NAME in call.path))):
            staging_begun = True

        # The journal's folder lies in the state folder, which its first writing makes when it is missing,
        # and which its removal removes when nothing else is left there (for every user, never: the lock is).
        if JOURNALS_FOLDER_NAME in paths or (in_state_folder(call) and not manifest_read) or (
                call.op == "rmdir" and (in_state_folder(call) or call.path.endswith("/" + INSTALLER_FOLDER_NAME))):
            # Written before anything is made, again before the swap, and last after the commit.
            call.step = ("commit: update the journal" if commit_begun
                         else "stage: write the journal" if staging_begun else "create the journal")
        elif in_state_folder(call):
            # The record's rename into place is the commit; once its writing has begun, a stop no longer
            # stops the run.
            commit_begun = True
            call.step = "commit: write the record"
        elif LOCK_FILE_NAME in call.path or call.path.endswith(("/cache", "/" + INSTALLER_FOLDER_NAME)):
            call.step = "lock the installation"
        elif is_work_folder and not staging_begun and call.op in ("mkdir", "open_read", "lock"):
            call.step = "create extraction folder"
        elif in_work and (cleanup_begun or (staging_begun and is_work_folder) or call.op in ("unlink", "rmdir")):
            # The extraction folder is removed by walking it from its top, after everything else.
            cleanup_begun = True
            call.step = "cleanup: remove extraction folder"
        elif call.op == "rename":
            swap_done = True
            call.step = "swap: move previous aside" if payload_items.BACKUP_MARKER in call.second else "swap: move new in"
        elif payload_items.BACKUP_MARKER in paths or (
                swap_done and call.op == "open_read" and following is not None
                and os.path.dirname(following.path) == call.path and payload_items.BACKUP_MARKER in following.path):
            # A backup is removed through the folder that holds it, opened first.
            commit_begun = True
            call.step = "commit: delete previous items"
        elif commit_begun and payload_items.STAGED_MARKER in paths:
            # The staging folders, empty once their copies moved in, go after the commit.
            call.step = "commit: delete staging folders"
        elif commit_begun and flushing:
            call.step = "commit: flush the folders"
        elif not in_work and call.op == "mkdir" and payload_items.STAGED_MARKER not in paths:
            call.step = "stage: create folders"
        elif not staging_begun:
            if call.op in ("mkdir", "open_write", "write"):
                call.step = "unpack: extract"
            elif call.path.endswith("/manifest.json"):
                call.step = "unpack: read manifest"
            else:
                call.step = "unpack: check digests"
        elif not swap_done and is_carrying(call.path) and not (flushing and payload_items.STAGED_MARKER in paths):
            call.step = "stage: carry the user's entries"
        elif not swap_done:
            call.step = ("stage: flush staged copies" if flushing and payload_items.STAGED_MARKER in paths
                         else "stage: copy next to destinations")
        elif call.op == "chmod":
            call.step = "verify: set execute permission"
        elif i > last_read and flushing:
            call.step = "verify: flush the swap"
        else:
            call.step = "verify: check installed digests"

    return calls


def counted_installation(installer, scratch):
    """Installs once without faults over the older installation, logging every watched call. Returns the
    template, its home as it was, the root of the run, what the run installed and the calls by step; or
    None, after saying why, when that installation fails."""
    template = make_template(scratch)
    before = snapshot(os.path.join(template, "home"))
    counting = scratch.new_root(template)
    log = os.path.join(scratch.folder, "calls.log")
    code = installer.run(counting, {"FAULT_LOG": log})
    payload = snapshot(os.path.join(counting, "home"))
    problems = check_payload_installed(installer, payload) + scope_problems(counting)

    if code != 0 or problems:
        print("the installation without faults failed (exit code %d): %s" % (code, "; ".join(problems)))
        return None

    return template, before, counting, payload, classify_steps(read_log(log, counting))


def failed_verification_run(installer, scratch, template, calls, counting):
    """A run whose check of the last installed file fails, so that the rollback undoes all four items.
    Returns the fault that makes it fail, and the calls that run makes once the check has failed, each
    named "rollback: undo the swap" or "cleanup: remove extraction folder", with its root."""
    last_check = [c for c in calls if c.step == "verify: check installed digests" and c.op == "open_read"][-1]
    failed_check = {"FAULT_AT": last_check.point(counting)}
    root = scratch.new_root(template)
    log = os.path.join(scratch.folder, "rollback.log")
    installer.run(root, dict(failed_check, FAULT_LOG=log))

    missing = faults_not_made(root, failed_check)
    if missing:
        raise RuntimeError("the verification did not fail: " + "; ".join(missing))

    # The check reads every file before it judges them, so the undoing begins after the last read.
    logged = read_log(log, root)
    last_read = max(i for i, c in enumerate(logged) if c.op == "read")
    undoing = logged[last_read + 1:]

    for call in undoing:
        call.step = ("cleanup: remove extraction folder" if WORK_FOLDER_PREFIX in call.path
                     else "rollback: undo the swap")

    return failed_check, undoing, root


def choose_points(calls, root, budget):
    """Every call that happens once at its call site on its file, and of the calls that repeat there (the
    reads and writes of one file) the first, the last and every k-th, with k as small as the budget allows."""
    groups = {}

    for call in calls:
        groups.setdefault((call.op, call.site, normalised(call.path, root)), []).append(call)

    for members in groups.values():
        members[-1].last_at_site = True

    def chosen(k):
        result = []
        for members in groups.values():
            if len(members) <= 2:
                result.extend(members)
            else:
                result.extend(members[i] for i in range(0, len(members) - 1, k))
                result.append(members[-1])
        return result

    largest = max(len(members) for members in groups.values())
    k = 1
    while len(chosen(k)) > budget and k < largest:
        k *= 2

    low, high = max(1, k // 2), min(k, largest)
    while low < high:
        middle = (low + high) // 2
        if len(chosen(middle)) > budget:
            low = middle + 1
        else:
            high = middle

    points = sorted(chosen(high), key=lambda c: c.number)
    return points, Choice(groups, high)


class Choice:
    """How choose_points chose, in words."""

    def __init__(self, groups, stride):
        self.alone = sum(len(m) for m in groups.values() if len(m) <= 2)
        self.runs = sum(1 for m in groups.values() if len(m) > 2)
        self.repeating = sum(len(m) for m in groups.values() if len(m) > 2)
        self.stride = stride

    def __str__(self):
        return ("all %d calls that are one of a kind (at most two of one operation from one call site on one file),"
                " and of the %d runs of calls that repeat on one file (%d calls: the reads and writes of a file)"
                " the first, the last and every %d-th" % (self.alone, self.runs, self.repeating, self.stride))


def start_runs(default_budget):
    """What a test of many runs begins with: the installer, shim and archive named on the command line,
    how many points to try (the fourth argument, when given), how many runs go at once, and their scratch
    folder."""
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    budget = int(sys.argv[4]) if len(sys.argv) > 4 else default_budget
    jobs = job_count()
    return installer, budget, jobs, Scratch(jobs, 6 * os.path.getsize(installer.archive))


def run_parallel(function, items, jobs):
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(function, items))


def job_count():
    requested = os.environ.get("FAULT_JOBS")
    return int(requested) if requested else max(1, len(os.sched_getaffinity(0)))


def report_cases(title, rows):
    """Prints a table of (case, end state, problems) rows, each with whether it held, then how many held."""
    print_table(title + ":", [[c, e, "held" if not p else "NOT HELD"] for c, e, p in rows], ["case", "end state", ""])
    print("%s: %d of %d held." % (title, sum(1 for r in rows if not r[2]), len(rows)))


def print_table(title, rows, columns):
    print(title)
    widths = [max(len(str(r[i])) for r in rows + [columns]) for i in range(len(columns))]
    for row in [columns] + rows:
        print("  " + "  ".join(str(v).ljust(w) if i == 0 else str(v).rjust(w) for i, (v, w) in enumerate(zip(row, widths))))
