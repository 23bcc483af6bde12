"""Entries swapped under a run for every user: root installs with /ALLUSERS over an older installation, in a
mount namespace of its own whose /Library is the run's folder on a RAM disk (installruns.py), with the VST3
and Components folders root's but open to a group ("root:<group> 0775", as other vendors' installers leave
them) or to everyone ("1777"). A member of that group (a second uid, through setpriv) is the attacker.

The fault shim stops the run before one of its own calls on an entry in those folders (every open, write,
rename, unlink, mode change and flush of a complete run, found from its log as the fault sweep finds them),
the attacker swaps the entry the call names (the item, its staged copy or its backup) for

  link      a link to a file of root's (0600) or, for a folder, to a folder of root's (0700)
  decoy     a folder of the attacker's laid out like the bundle, its executable a link to root's file
  fifo      a FIFO
  copy      a copy of the entry, made by the attacker, so all of it is the attacker's
  other     another product's bundle of root's from the same folder, renamed to the entry's name; and, at
            every call after the run moved the previous bundle aside, to that backup's name

and the run goes on. A run that exits 0 after a swap made before its commit has root's own items in place.
Another product's files must all still be there, wherever the attacker moved them,
unless it was put at the item's own name: whatever stands there an installation replaces, by design. And with the Components folder missing and its folder open to the group, the attacker
puts a link to root's folder at its name right before the run makes it. After each: root's file and folder are exactly as they were (modes, contents,
presence), the run ended by itself (a run still going 20 seconds later is hung, and must then end within a
second of SIGTERM), and once the attacker's entries are taken away the next installation succeeds with
the payload exact.

A removal (/UNINSTALL /S for every user) of that installation is attacked the same way, at every call of
its own on an entry in those folders, in the 0775 group folder and in the 1777 one: after each, root's file
and folder are as they were, every file of another product's is still there wherever the attacker moved it
(a removal never deletes what it did not judge to be the plug-in's), the run ended by itself with 0 or 3,
and once the attacker's entries are taken away the next removal exits 0 and the next installation
succeeds with the payload exact.

And the recovery: an installation in the 0775 group folder killed (SIGKILL, by the shim) where its journal
names its staged copies (before its first move aside), the items it moved aside (before its last move in)
or the commit to finish (at its first deletion of a previous item), then the next run, an installation or
/STATUS, which first finishes that journal, attacked the same way at each of its calls; the names the
killed run left count as the entries its calls name, and its backups as backups from the start. After
each, the same checks, and once the attacker's entries are gone the next /STATUS exits 0 and the next
installation succeeds with the payload exact.

In every row, a run never moves an entry of the attacker's swapped in at one of the run's own names (a
staged copy or a backup) into an item's place.

Needs root, for the second user and the mount namespaces; exits 77 without them.

Usage: entry_swaps.py INSTALLER SHIM ARCHIVE [ROWS [POINTS [RECOVERY_POINTS]]]
  ROWS             group-installations (in the 0775 group folder), sticky-installations (in the 1777
                   one), removals, recoveries (the runs after a kill, and the missing Components folder)
                   or all (the default), so that the rows can run side by side
  POINTS           the calls tried of each installation and removal (default 1000)
  RECOVERY_POINTS  the calls tried of each run after a kill (default 1000)
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

os.environ["FAULT_ALL_USERS"] = "1"

import payload_items
from installruns import (Installer, Scratch, check_payload_installed, fault_report, installer_command, job_count,
                         make_older_installation, read_log, run_environment, run_parallel, snapshot, wait_until_stopped,
                         faults_not_made)

ATTACKER = 54321
GROUP = 54320
SYSTEM_PYTHON = "/usr/bin/python3"
PLUGIN_FOLDERS = (payload_items.DEFAULT_VST3_FOLDER, os.path.dirname(payload_items.ITEMS[1].installed))
ITEM_IN = {PLUGIN_FOLDERS[0]: "Solar Canyon.vst3", PLUGIN_FOLDERS[1]: "Solar Canyon.component"}
SWAPS = ("link", "decoy", "fifo", "copy", "other")
OTHER_PRODUCTS = ("Other Plugin.vst3", "Other.component")
HANG_SECONDS = 20

# The attacker's side: swaps the entry for what it is told, keeping what held the name beside it; exits 3
# when it may not move that (root's entry in a sticky folder).
ATTACK = r"""
import os, shutil, sys
swap, entry, root_file, root_folder, other = sys.argv[1:6]
aside = entry + ".attacker"
was_folder = os.path.isdir(entry) and not os.path.islink(entry)
if os.path.lexists(entry):
    try:
        os.rename(entry, aside)
    except PermissionError:
        sys.exit(3)
if swap == "link":
    os.symlink(root_folder if was_folder else root_file, entry)
elif swap == "fifo":
    os.mkfifo(entry)
elif swap == "decoy":
    os.makedirs(os.path.join(entry, "Contents", "MacOS"))
    os.symlink(root_file, os.path.join(entry, "Contents", "MacOS", "Solar Canyon"))
elif swap == "copy" and os.path.isdir(aside):
    # A copy still being staged is private: the attacker gets only what it may read, and its own folder.
    os.mkdir(entry)
    try:
        shutil.copytree(aside, entry, symlinks=True, dirs_exist_ok=True)
    except (PermissionError, shutil.Error):
        pass
elif swap == "copy" and os.path.exists(aside):
    shutil.copy(aside, entry)
elif swap == "other":
    try:
        os.rename(other, entry)
    except PermissionError:
        sys.exit(3)
"""


def needs():
    if os.geteuid() != 0:
        return "needs root, for the second user and the mount namespaces"
    if subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        return "mount namespaces are refused here"
    return None


def open_to_attacker(root, folder_mode):
    for folder in PLUGIN_FOLDERS:
        path = os.path.join(root, "home", folder)
        os.chown(path, 0, GROUP)
        os.chmod(path, folder_mode)


def new_root(scratch, template, folder_mode):
    """A run's root copied from the template; a copy is root's alone, so the folders are opened again."""
    root = scratch.new_root(template)
    open_to_attacker(root, folder_mode)
    return root


def make_template(scratch):
    """An older installation below the run's /Library, and root's file and folder beside it."""
    root = scratch.new_root()
    make_older_installation(os.path.join(root, "home"))
    secrets = os.path.join(root, "secrets")
    os.makedirs(os.path.join(secrets, "Private"))
    with open(os.path.join(secrets, "root file"), "w") as f:
        f.write("root's own\n")
    os.chmod(os.path.join(secrets, "root file"), 0o600)
    with open(os.path.join(secrets, "Private", "keys"), "w") as f:
        f.write("root's keys\n")
    os.chmod(os.path.join(secrets, "Private"), 0o700)
    os.chmod(secrets, 0o755)
    return root


def attacked_entry(call, root):
    """The entry right inside a plug-in folder that a call names, or None for a call elsewhere."""
    for path in (call.path, call.second):
        for folder in PLUGIN_FOLDERS:
            inside = os.path.join(root, "home", folder)
            if path == inside:
                return os.path.join(inside, ITEM_IN[folder])
            if path.startswith(inside + "/"):
                return os.path.join(inside, path[len(inside) + 1:].split("/")[0])
    return None


INSTALLATION = ["/S", "/ACCEPTLICENSE"]
REMOVAL = ["/UNINSTALL", "/S"]
STATUS = ["/STATUS"]


def start_run(installer, root, arguments, environment=None):
    """Starts a run of one mode for every user, under the fault shim when an environment is given."""
    if arguments == INSTALLATION:
        return installer.start(root, environment)
    env = {name: value for name, value in os.environ.items() if not name.startswith("FAULT_")}
    env.update(run_environment(root))
    if environment:
        env.update({"LD_PRELOAD": installer.shim, "FAULT_PATH": root, "FAULT_REPORT": fault_report(root)})
        env.update(environment)
    command, env = installer_command(root, [installer.executable] + arguments, env)
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run(installer, root, arguments, environment=None):
    return start_run(installer, root, arguments, environment).wait(300)


def names_in_plugin_folders(root):
    return {os.path.join(root, "home", folder, name) for folder in PLUGIN_FOLDERS
            for name in os.listdir(os.path.join(root, "home", folder))}


class Race:
    """One kind of run the attacker races: a mode's run in a root copied from the template, its plug-in
    folders opened to the attacker; with kill_at, the run after an installation killed at that point, which
    finishes the killed run's journal first. Then, once the attacker's entries are gone, each mode of
    `then` must exit 0 and an installation must succeed."""

    def __init__(self, label, arguments, template, folder_mode, kill_at=None, then=()):
        self.label, self.arguments, self.template, self.folder_mode = label, arguments, template, folder_mode
        self.kill_at, self.then = kill_at, then

    def prepared(self, installer, scratch):
        """A root for one run and what the killed installation left in its plug-in folders. The kill is
        made in each root afresh: the killed run's journal names the identities of the entries it made
        there, which a copy does not have."""
        root = new_root(scratch, self.template, self.folder_mode)
        if self.kill_at is None:
            return root, set()
        before = names_in_plugin_folders(root)
        if installer.run(root, {"FAULT_KILL_AT": self.kill_at}) != -signal.SIGKILL:
            raise RuntimeError("the installation to recover from was not killed at " + self.kill_at.replace("\t", " "))
        return root, names_in_plugin_folders(root) - before

    def start(self, installer, root, environment=None):
        return start_run(installer, root, self.arguments, environment)

    def installs(self):
        return self.arguments == INSTALLATION


def counted_calls(installer, scratch, race):
    """The points of the race's run on entries in the plug-in folders, each with the entry it names and
    the backup beside it by then (relative to the run's root), whether it comes before the record's writing
    begins (the commit), and whether each of those two is a name the killed run left."""
    root, left = race.prepared(installer, scratch)
    log = os.path.join(root, "calls.log")
    code = race.start(installer, root, {"FAULT_LOG": log}).wait(300)
    if code != 0:
        raise RuntimeError("the counted run of %s failed with %d" % (race.label, code))
    points, committing = [], False
    backups = {os.path.dirname(name): name for name in left if payload_items.BACKUP_MARKER in os.path.basename(name)}

    for call in read_log(log, root):
        entry = attacked_entry(call, root)
        committing = committing or "/record.json" in call.path or "/record.json" in call.second
        if call.op == "rename" and payload_items.BACKUP_MARKER in call.second and entry:
            backups[os.path.dirname(entry)] = call.second
        if entry:
            backup = backups.get(os.path.dirname(entry))
            points.append((call.point(root), os.path.relpath(entry, root), backup and os.path.relpath(backup, root),
                           not committing, entry in left, backup in left))

    shutil.rmtree(root, ignore_errors=True)
    return points


def chosen(points, budget):
    """Every call but the reads and writes that repeat on one file, of which the first and the last; then,
    beyond the budget, every rename (the moves are what put an entry in an item's place) and an even spread
    of the others."""
    ordinals = {}
    for point in points:
        ordinal, kind = point[0].split("\t", 1)
        ordinals.setdefault(kind, []).append(int(ordinal))
    points = [point for point in points if not point[0].split("\t")[1] in ("read", "write")
              or int(point[0].split("\t")[0]) in (1, max(ordinals[point[0].split("\t", 1)[1]]))]
    if len(points) <= budget:
        return points
    others = [point for point in points if point[0].split("\t")[1] != "rename"]
    step = len(others) / max(1, budget - (len(points) - len(others)))
    spread = {others[int(i * step)][0] for i in range(int(len(others) / step))}
    return [point for point in points if point[0].split("\t")[1] == "rename" or point[0] in spread]


def as_named_now(entry, left, left_by_kill):
    """The entry a run's name from the counted run stands for in this run, whose identifiers differ: the
    one in its folder with the same name before the identifier (as a watcher of the folder sees it), among
    the names the killed run left or among the others as the counted one was, or the name itself when
    there is none such."""
    found = re.match(r"(.*(%s))[0-9a-f]{32}$" % "|".join(re.escape(m) for m in payload_items.TRANSIENT_MARKERS),
                     os.path.basename(entry))
    if not found:
        return entry
    folder = os.path.dirname(entry)
    names = [n for n in os.listdir(folder) if re.fullmatch(re.escape(found.group(1)) + "[0-9a-f]{32}", n)
             and (os.path.join(folder, n) in left) == left_by_kill]
    return os.path.join(folder, names[0]) if names else entry


def attack(swap, entry, root):
    """0 when the attacker made its swap, 3 when the folder's sticky bit refused it."""
    secrets = os.path.join(root, "secrets")
    return subprocess.run(["setpriv", "--reuid=%d" % ATTACKER, "--regid=%d" % ATTACKER, "--groups=%d" % GROUP,
                    SYSTEM_PYTHON, "-c", ATTACK, swap, entry, os.path.join(secrets, "root file"),
                    os.path.join(secrets, "Private"), os.path.join(os.path.dirname(entry), other_product(entry))],
                   stderr=subprocess.DEVNULL, timeout=30).returncode


def other_product(entry):
    return OTHER_PRODUCTS[0] if os.path.dirname(entry).endswith(PLUGIN_FOLDERS[0]) else OTHER_PRODUCTS[1]


def files_in_plugin_folders(root):
    """The digests of every file in the plug-in folders, whatever its name."""
    return [entry[2] for folder in PLUGIN_FOLDERS for entry in snapshot(os.path.join(root, "home", folder)).values()
            if entry[0] == "file"]


def other_products_files(root):
    return [entry[2] for folder, name in zip(PLUGIN_FOLDERS, OTHER_PRODUCTS)
            for entry in snapshot(os.path.join(root, "home", folder, name)).values() if entry[0] == "file"]


def remove_attackers_entries(root):
    for folder in PLUGIN_FOLDERS:
        path = os.path.join(root, "home", folder)
        for name in os.listdir(path):
            entry = os.path.join(path, name)
            if os.lstat(entry).st_uid == ATTACKER:
                if os.path.isdir(entry) and not os.path.islink(entry):
                    shutil.rmtree(entry)
                else:
                    os.unlink(entry)


def ended(process):
    """How the stopped run ended once continued: its exit code, or "hung" (then ended by SIGTERM)."""
    try:
        return process.wait(HANG_SECONDS)
    except subprocess.TimeoutExpired:
        pass
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(1)
        return "hung, ended by SIGTERM"
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return "hung, deaf to SIGTERM"


def items(root):
    return [os.path.join(root, "home", folder, ITEM_IN[folder]) for folder in PLUGIN_FOLDERS]


def attackers_committed(root):
    """The items in the plug-in folders that are not root's own folders after a run: what it committed."""
    return [item for item in items(root) if not os.path.lexists(item) or os.path.islink(item) or not os.path.isdir(item)
            or os.lstat(item).st_uid != 0]


def attackers_in_place(root):
    """The items whose place holds something of the attacker's: a link, what is not a folder, or an entry
    the attacker owns, the item or anything in it."""
    found = []
    for item in items(root):
        if not os.path.lexists(item):
            continue
        if os.path.islink(item) or not os.path.isdir(item) or os.lstat(item).st_uid == ATTACKER:
            found.append(item)
            continue
        for parent, folders, files in os.walk(item):
            if any(os.lstat(os.path.join(parent, name)).st_uid == ATTACKER for name in folders + files):
                found.append(item)
                break
    return found


def one_attack(installer, scratch, race, attacked, refused):
    swap, point, relative_entry, before_commit, left_by_kill = attacked
    root, left = race.prepared(installer, scratch)
    entry = os.path.join(root, relative_entry)
    secrets = snapshot(os.path.join(root, "secrets"))
    others = other_products_files(root)
    environment = {"FAULT_STOP_AT": point}
    process = race.start(installer, root, environment)
    at_a_run_name = any(marker in os.path.basename(entry) for marker in payload_items.TRANSIENT_MARKERS)
    problems = []

    if not wait_until_stopped(process):
        process.wait()
        problems += faults_not_made(root, environment)
    else:
        swapped = attack(swap, as_named_now(entry, left, left_by_kill), root)
        if swapped == 3:
            refused.append(entry)
        elif swapped != 0:
            problems.append("the attacker's swap of %s failed" % entry)
        os.kill(process.pid, signal.SIGCONT)
        code = ended(process)
        if code not in (0, 3):
            problems.append("exit %s" % code)
        # Before the commit, what the run checked is what it commits, or it fails.
        if code == 0 and before_commit and race.installs():
            problems += ["exit 0 with the attacker's entry at %s" % item for item in attackers_committed(root)]
        if at_a_run_name:
            problems += ["the attacker's entry moved into the place of %s" % item for item in attackers_in_place(root)]

    if snapshot(os.path.join(root, "secrets")) != secrets:
        problems.append("root's file or folder changed")
    # The attacker's own entries (a FIFO among them) go first: a snapshot reads every file it finds.
    remove_attackers_entries(root)
    remaining = files_in_plugin_folders(root)
    if (swap != "other" or at_a_run_name or not race.installs()) and any(digest not in remaining for digest in others):
        problems.append("another product's files were deleted")
    for arguments in race.then:
        code = run(installer, root, arguments)
        if code != 0:
            problems.append("the next %s exits %d" % (" ".join(arguments), code))
    next_code = installer.run(root)
    if next_code != 0:
        problems.append("the next installation exits %d" % next_code)
    else:
        problems += check_payload_installed(installer, snapshot(os.path.join(root, "home")))

    shutil.rmtree(root, ignore_errors=True)
    return ["%s, %s before %s: %s" % (race.label, swap, point.replace("\t", " "), p) for p in problems]


def attack_every_call(installer, scratch, race, budget, jobs):
    """Every chosen call of the race's run, with each swap of the entry it names and another product's
    bundle put at the backup's name: the problems found, the number of runs and the figures' line."""
    points = counted_calls(installer, scratch, race)
    tried = chosen(points, budget)
    attacks = [(swap, point, entry, early, entry_left) for swap in SWAPS for point, entry, _, early, entry_left, _ in tried]
    attacks += [("other", point, backup, early, backup_left) for point, _, backup, early, _, backup_left in tried if backup]
    refused = []
    found = run_parallel(lambda a: one_attack(installer, scratch, race, a, refused), attacks, jobs)
    figures = "%s: %d of %d calls tried, %d runs held" % (race.label, len(tried), len(points), sum(1 for f in found if not f))
    if race.folder_mode & stat.S_ISVTX:
        figures += ", %d swaps refused by the sticky bit" % len(refused)
    return [p for f in found for p in f], len(attacks), figures


def kill_points(installer, scratch, template, folder_mode):
    """Where an installation is killed for its recovery to be raced, each with what its journal then
    names: its first move aside, its last move in and its first deletion after the commit."""
    root = new_root(scratch, template, folder_mode)
    log = os.path.join(root, "calls.log")
    if installer.run(root, {"FAULT_LOG": log}) != 0:
        raise RuntimeError("the installation to count the kill points of failed")
    calls = [c for c in read_log(log, root) if attacked_entry(c, root)]
    shutil.rmtree(root, ignore_errors=True)
    renames = [c for c in calls if c.op == "rename"]
    moves_in = [c for c in renames if payload_items.STAGED_MARKER in c.path and c.second in items(root)]
    deletions = [c for c in calls if c.op == "unlink" and payload_items.BACKUP_MARKER in c.path]
    return [("killed before its first move aside", renames[0].point(root)),
            ("killed before its last move in", moves_in[-1].point(root)),
            ("killed at its first deletion after the commit", deletions[0].point(root))]


def missing_folder(installer, scratch, template):
    """The Components folder missing, its folder root:<group> 0775, and a link to root's folder put at its
    name before the run's mkdir: nothing may land in root's folder."""
    components = os.path.join("home", PLUGIN_FOLDERS[1])

    def prepared():
        root = scratch.new_root(template)
        shutil.rmtree(os.path.join(root, components))
        os.chown(os.path.dirname(os.path.join(root, components)), 0, GROUP)
        os.chmod(os.path.dirname(os.path.join(root, components)), 0o775)
        return root

    counted = prepared()
    log = os.path.join(counted, "calls.log")
    installer.run(counted, {"FAULT_LOG": log})
    made = [c for c in read_log(log, counted) if c.op == "mkdir" and c.path == os.path.join(counted, components)]
    shutil.rmtree(counted, ignore_errors=True)
    if not made:
        return ["missing Components folder: the run made no Components folder"], None

    root = prepared()
    secrets = snapshot(os.path.join(root, "secrets"))
    environment = {"FAULT_STOP_AT": made[0].point(counted)}
    process = installer.start(root, environment)
    problems, code = [], None
    if not wait_until_stopped(process):
        process.wait()
        problems += faults_not_made(root, environment)
    else:
        if attack("link", os.path.join(root, components), root) != 0:
            problems.append("missing Components folder: the attacker could not put its link")
        os.kill(process.pid, signal.SIGCONT)
        code = ended(process)
    if snapshot(os.path.join(root, "secrets")) != secrets:
        problems.append("missing Components folder: root's folder changed")
    os.unlink(os.path.join(root, components))
    if installer.run(root) != 0:
        problems.append("missing Components folder: the next installation failed")
    shutil.rmtree(root, ignore_errors=True)
    return problems, code


ROWS = ("group-installations", "sticky-installations", "removals", "recoveries")


def main():
    missing = needs()
    if missing:
        print("Entry swaps: skipped, " + missing)
        return 77

    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    rows = ROWS if len(sys.argv) <= 4 or sys.argv[4] == "all" else (sys.argv[4],)
    budget = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    recovery_budget = int(sys.argv[6]) if len(sys.argv) > 6 else 1000
    if any(row not in ROWS for row in rows):
        raise SystemExit("entry_swaps.py: the rows are one of %s or all" % ", ".join(ROWS))
    jobs = job_count()
    scratch = Scratch(jobs, 8 * os.path.getsize(installer.archive))
    os.chmod(scratch.folder, 0o755)
    problems, runs, figures = [], 0, []

    def raced(race, calls):
        nonlocal runs
        found, made, line = attack_every_call(installer, scratch, race, calls, jobs)
        problems.extend(found)
        runs += made
        figures.append(line)

    try:
        template = make_template(scratch)
        folders = (("0775 group folder", 0o775), ("1777 folder", 0o1777))
        for (label, mode), row in zip(folders, ("group-installations", "sticky-installations")):
            if row in rows:
                raced(Race(label, INSTALLATION, template, mode), budget)
        if "removals" in rows:
            for label, mode in folders:
                installed = new_root(scratch, template, mode)
                if installer.run(installed) != 0:
                    raise RuntimeError("the installation to remove failed")
                raced(Race("removal, " + label, REMOVAL, installed, mode, then=[REMOVAL]), budget)
        if "recoveries" in rows:
            label, mode = folders[0]
            for killed, point in kill_points(installer, scratch, template, mode):
                for name, arguments in (("installation", INSTALLATION), ("/STATUS", STATUS)):
                    race = Race("the %s after an installation %s, %s" % (name, killed, label), arguments, template,
                                mode, kill_at=point, then=[STATUS])
                    raced(race, recovery_budget)
            found, code = missing_folder(installer, scratch, template)
            runs += 1
            problems += found
            figures.append("a link put at the missing Components folder's name before the run made it: exit %s, %s"
                           % (code, "held" if not found else "NOT HELD"))
    finally:
        scratch.remove()

    for problem in problems[:20]:
        print("NOT HELD: " + problem)
    print("Entry swaps (%s): %d runs as root, each swapping an entry (%s) before one call of the run; %s; %d problems."
          % (", ".join(rows), runs, ", ".join(SWAPS), "; ".join(figures), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
