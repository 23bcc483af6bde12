"""One installation per computer scope: two VST3 folders, A and B, in a throwaway home.

Rows, each through the real executable from a first installation into A:
- an installation into B moves the bundle: A holds no bundle and nothing of the run's, the record names B,
  and an installation into A moves it back;
- a bundle that holds presets of the user's leaves them where a removal keeps them, named "kept", and
  only the placed files go;
- a bundle at A that is the user's own build is kept whole and named, also when the user puts it there
  after the run judged the recorded bundle (the run held by the fault shim right before its first move);
- a newer version at A (its Info.plist says 9.9.9) is not moved without /ALLOWDOWNGRADE: exit 3,
  newerVersionInstalled, nothing changed; with it, it moves;
- a move whose record cannot be written puts the bundle back at A, the record still naming A;
- a removal aimed at B, which holds a copy of the bundle, removes only that copy: the Audio Unit, the
  documents and the record stay with A; a removal aimed at a folder after the move away from it removes
  nothing; one aimed at the recorded folder removes everything.
Then the kill sweep of the move: the move is killed at each call that changes the disk (every call, or
BUDGET of them spread evenly), with and without presets in the bundle, and the next run (/VERIFY, which
first finishes what the journal names) must leave either the installation in A as it was or the one
moved to B, with nothing of the run's left and the presets untouched.

Usage: bundle_move.py INSTALLER SHIM ARCHIVE [BUDGET]
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from installruns import DESTINATIONS, job_count, run_parallel, snapshot, subtree, wait_until_stopped

BUNDLE = "Solar Canyon.vst3"
PRESET = BUNDLE + "/Contents/Resources/Presets/My.preset"
SHARED_ITEMS = DESTINATIONS[1:]
CHANGING_CALLS = "mkdir,rename,unlink,rmdir,flush,open_write,chmod,symlink"


class Home:
    """A throwaway root: the home, its temporary, caches and state folders, and the folders A and B."""

    def __init__(self, installer, shim, scratch):
        self.installer = installer
        self.shim = shim
        self.root = tempfile.mkdtemp(dir=scratch)
        self.a = os.path.join(self.root, "A")
        self.b = os.path.join(self.root, "B")
        self.home = os.path.join(self.root, "home")
        for folder in ("home", "tmp"):
            os.makedirs(os.path.join(self.root, folder))

    def environment(self, faults=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("FAULT_")}
        env.update({"HOME": self.home, "TMPDIR": os.path.join(self.root, "tmp"),
                    "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
                    "XDG_STATE_HOME": os.path.join(self.root, "state")})
        if faults:
            env.update({"LD_PRELOAD": self.shim, "FAULT_PATH": self.root})
            env.update(faults)
        return env

    def run(self, *arguments, faults=None):
        return subprocess.run([self.installer] + list(arguments), env=self.environment(faults),
                              capture_output=True, text=True, timeout=300)

    def start_install(self, folder, faults):
        return subprocess.Popen([self.installer, "/S", "/ACCEPTLICENSE", "/VST3DIR=" + folder], env=self.environment(faults),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def install(self, folder, faults=None, *more):
        return self.run("/S", "/ACCEPTLICENSE", "/VST3DIR=" + folder, *more, faults=faults)

    def uninstall(self, folder):
        return self.run("/UNINSTALL", "/S", "/VST3DIR=" + folder)

    def recorded_folder(self):
        path = os.path.join(self.root, "state", "KORVEL SOLAR CANYON Installer", "record.json")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return json.load(f)["vst3Folder"]

    def bundle(self, folder):
        return subtree(snapshot(folder), BUNDLE) if os.path.lexists(os.path.join(folder, BUNDLE)) else None

    def shared(self):
        entries = snapshot(self.home)
        return {item: subtree(entries, item) for item in SHARED_ITEMS}

    def leftovers(self):
        """Entries of a run's that nothing should leave: staged and backup names, journals, extraction folders."""
        found = []
        for top in (self.a, self.b, self.home, os.path.join(self.root, "tmp"), os.path.join(self.root, "cache")):
            for parent, folders, files in os.walk(top):
                for name in folders + files:
                    if ".new-" in name or ".old-" in name or name.startswith("KORVEL-Native-") or name.endswith(".json"):
                        found.append(os.path.relpath(os.path.join(parent, name), self.root))
        return found

    def add_preset(self, folder):
        path = os.path.join(folder, PRESET)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("the user's own preset\n")

    def preset(self, folder):
        path = os.path.join(folder, PRESET)
        return open(path).read() if os.path.exists(path) else None

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Rows:
    def __init__(self, installer, shim, scratch):
        self.installer, self.shim, self.scratch = installer, shim, scratch
        self.failures = []

    def check(self, row, condition, what):
        print(("  ok    " if condition else "  FAIL  ") + row + ": " + what)
        if not condition:
            self.failures.append(row + ": " + what)

    def installed_in_a(self):
        """A home with a first installation into A, and the bundle and shared items it placed."""
        home = Home(self.installer, self.shim, self.scratch)
        result = home.install(home.a)
        assert result.returncode == 0, result.stderr
        return home, home.bundle(home.a), home.shared()

    def moved_and_moved_back(self):
        home, placed, shared = self.installed_in_a()
        moved = home.install(home.b)
        self.check("moved", moved.returncode == 0, "exit 0 (%d)" % moved.returncode)
        self.check("moved", home.bundle(home.a) is None, "no bundle left in A")
        self.check("moved", home.bundle(home.b) == placed, "the bundle whole in B")
        self.check("moved", home.recorded_folder() == home.b, "the record names B")
        self.check("moved", home.shared() == shared, "the Audio Unit and the documents in place")
        self.check("moved", home.leftovers() == [], "nothing of the run's left: %s" % home.leftovers())
        back = home.install(home.a)
        self.check("moved back", back.returncode == 0 and home.bundle(home.b) is None and home.bundle(home.a) == placed,
                   "exit 0, the bundle whole in A and none in B")
        self.check("moved back", home.recorded_folder() == home.a, "the record names A")
        gone = home.uninstall(home.b)
        self.check("removal of a folder moved from", gone.returncode == 0 and "nothing was removed" in gone.stderr
                   and home.bundle(home.a) == placed and home.shared() == shared,
                   "exit 0, nothing installed there, the installation in A untouched")
        home.remove()

    def moved_keeping_presets(self):
        home, placed, shared = self.installed_in_a()
        home.add_preset(home.a)
        moved = home.install(home.b)
        kept_line = "kept " + os.path.join(home.a, os.path.dirname(PRESET))
        self.check("presets kept", moved.returncode == 0 and home.bundle(home.b) == placed, "exit 0, the bundle whole in B")
        self.check("presets kept", home.preset(home.a) is not None, "the preset where it was")
        self.check("presets kept", sorted(home.bundle(home.a)) == ["", "Contents", "Contents/Resources",
                                                                   "Contents/Resources/Presets",
                                                                   "Contents/Resources/Presets/My.preset"],
                   "only the preset and the folders holding it left in A: %s" % sorted(home.bundle(home.a)))
        self.check("presets kept", kept_line in moved.stderr, "named with %r" % kept_line)
        self.check("presets kept", home.recorded_folder() == home.b and home.leftovers() == [],
                   "the record names B, nothing of the run's left")
        home.remove()

    @staticmethod
    def put_own_build(home):
        own = os.path.join(home.a, BUNDLE)
        # Moved away rather than deleted, so that the build cannot get the recorded bundle's inode again.
        os.rename(own, os.path.join(home.root, "the recorded bundle"))
        os.makedirs(os.path.join(own, "Contents/MacOS"))
        with open(os.path.join(own, "Contents/MacOS/Solar Canyon"), "w") as f:
            f.write("the user's own build\n")
        return own

    def foreign_bundle_kept(self):
        for row, after_judgement in (("own build kept", False), ("own build put in after the judgement", True)):
            home, placed, shared = self.installed_in_a()
            if after_judgement:
                # Held right before it moves the new bundle into B, which comes before it takes out A's.
                point = "1\trename\t<root>/B/%s.new-<id>/%s\t<root>/B/%s" % (BUNDLE, BUNDLE, BUNDLE)
                process = home.start_install(home.b, {"FAULT_OPS": "rename", "FAULT_STOP_AT": point})
                if not wait_until_stopped(process):
                    process.kill()
                    self.check(row, False, "the run stopped before its move in")
                    continue
                own = self.put_own_build(home)
                before = home.bundle(home.a)
                process.send_signal(signal.SIGCONT)
                stdout, stderr = process.communicate(timeout=300)
                code = process.returncode
            else:
                own = self.put_own_build(home)
                before = home.bundle(home.a)
                moved = home.install(home.b)
                code, stderr = moved.returncode, moved.stderr
            self.check(row, code == 0 and home.bundle(home.a) == before, "exit 0, the user's own build in A untouched")
            self.check(row, "kept " + own in stderr, "named with 'kept %s'" % own)
            self.check(row, home.recorded_folder() == home.b and home.bundle(home.b) == placed,
                       "the record names B, the bundle whole there")
            self.check(row, home.leftovers() == [], "nothing of the run's left: %s" % home.leftovers())
            home.remove()

    def newer_version_kept(self):
        home, placed, shared = self.installed_in_a()
        with open(os.path.join(home.a, BUNDLE, "Contents/Info.plist"), "w") as f:
            f.write('<?xml version="1.0"?><plist><dict><key>CFBundleShortVersionString</key><string>9.9.9</string></dict></plist>')
        before = home.bundle(home.a)
        refused = home.run("/S", "/ACCEPTLICENSE", "/VST3DIR=" + home.b, "/LOG=" + os.path.join(home.root, "log"))
        with open(os.path.join(home.root, "log")) as f:
            log = f.read()
        self.check("newer kept", refused.returncode == 3 and "newerVersionInstalled" in log,
                   "exit 3 with newerVersionInstalled (%d)" % refused.returncode)
        self.check("newer kept", home.bundle(home.a) == before and home.bundle(home.b) is None and home.recorded_folder() == home.a,
                   "nothing changed: the 9.9.9 bundle in A, none in B, the record names A")
        allowed = home.install(home.b, None, "/ALLOWDOWNGRADE")
        self.check("newer moved when allowed", allowed.returncode == 0 and home.bundle(home.b) == placed
                   and home.recorded_folder() == home.b, "exit 0 with /ALLOWDOWNGRADE, the bundle whole in B")
        home.remove()

    def move_rolled_back(self):
        home, placed, shared = self.installed_in_a()
        failed = home.install(home.b, faults={"FAULT_OPS": "rename", "FAULT_PATH": "record.json", "FAULT_AT": "1"})
        self.check("rolled back", failed.returncode == 3, "exit 3 when the record cannot be written (%d)" % failed.returncode)
        self.check("rolled back", home.bundle(home.a) == placed and home.bundle(home.b) is None,
                   "the bundle back whole in A, none in B")
        self.check("rolled back", home.recorded_folder() == home.a and home.shared() == shared,
                   "the record names A, the shared items as they were")
        self.check("rolled back", home.leftovers() == [], "nothing of the run's left: %s" % home.leftovers())
        home.remove()

    def copy_removed(self):
        home, placed, shared = self.installed_in_a()
        shutil.copytree(os.path.join(home.a, BUNDLE), os.path.join(home.b, BUNDLE), symlinks=True)
        removed = home.uninstall(home.b)
        self.check("copy removed", removed.returncode == 0 and home.bundle(home.b) is None, "exit 0, the copy in B gone")
        self.check("copy removed", home.bundle(home.a) == placed and home.shared() == shared,
                   "the bundle in A, the Audio Unit and the documents stay")
        self.check("copy removed", home.recorded_folder() == home.a, "the record still names A")
        status = home.run("/STATUS")
        self.check("copy removed", status.returncode == 0 and json.loads(status.stdout)["installed"],
                   "/STATUS still says installed")
        removed = home.uninstall(home.a)
        self.check("recorded removed", removed.returncode == 0 and home.bundle(home.a) is None
                   and home.shared() == {item: {} for item in SHARED_ITEMS} and home.recorded_folder() is None,
                   "the removal aimed at A takes the bundle, the shared items and the record")
        home.remove()

    def run_all(self):
        for row in (self.moved_and_moved_back, self.moved_keeping_presets, self.foreign_bundle_kept,
                    self.newer_version_kept, self.move_rolled_back, self.copy_removed):
            row()


def kill_sweep(installer, shim, scratch, with_presets, budget):
    """Kills the move at each changing call in turn and judges what the next run leaves."""
    counting = Home(installer, shim, scratch)
    counting.install(counting.a)
    if with_presets:
        counting.add_preset(counting.a)
    placed = counting.bundle(counting.a)
    log = os.path.join(counting.root, "calls")
    result = counting.install(counting.b, faults={"FAULT_OPS": CHANGING_CALLS, "FAULT_LOG": log})
    assert result.returncode == 0, result.stderr
    with open(log) as f:
        calls = sum(1 for _ in f)
    counting.remove()

    points = list(range(1, calls + 1))
    if budget and budget < calls:
        points = sorted({1 + (i * calls) // budget for i in range(budget)})

    def killed_at(point):
        home = Home(installer, shim, scratch)
        try:
            home.install(home.a)
            if with_presets:
                home.add_preset(home.a)
            shared = home.shared()
            home.install(home.b, faults={"FAULT_OPS": CHANGING_CALLS, "FAULT_KILL_AT": str(point)})
            home.run("/VERIFY")
            recorded = home.recorded_folder()
            problems = []
            if recorded == home.a:
                if home.bundle(home.a) != placed or home.bundle(home.b) is not None:
                    problems.append("record names A but A's bundle is not as it was, or B holds one")
            elif recorded == home.b:
                if home.bundle(home.b) != subtree_without_preset(placed) or (home.bundle(home.a) is not None and not with_presets):
                    problems.append("record names B but B's bundle is not whole, or A still holds one")
            else:
                problems.append("the record names %r" % recorded)
            if home.shared() != shared:
                problems.append("the Audio Unit or the documents changed")
            if with_presets and home.preset(home.a) is None:
                problems.append("the preset is gone")
            if home.leftovers():
                problems.append("left: %s" % home.leftovers())
            return point, recorded == home.b, problems
        finally:
            home.remove()

    outcomes = run_parallel(killed_at, points, job_count())
    moved = sum(1 for _, was_moved, _ in outcomes if was_moved)
    failures = ["killed at call %d: %s" % (point, "; ".join(problems)) for point, _, problems in outcomes if problems]
    print("Bundle move, kill sweep%s: %d of %d changing calls killed, %d recovered to A, %d to B, %d wrong"
          % (" with presets" if with_presets else "", len(points), calls, len(points) - moved, moved, len(failures)))
    for failure in failures[:10]:
        print("  FAIL  " + failure)
    return failures


def subtree_without_preset(entries):
    return {path: entry for path, entry in entries.items() if not path.startswith("Contents/Resources/Presets")}


def main():
    installer, shim = sys.argv[1], sys.argv[2]
    budget = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    scratch = tempfile.mkdtemp(prefix="bundle-move-")
    try:
        rows = Rows(installer, shim, scratch)
        rows.run_all()
        failures = rows.failures
        for with_presets in (False, True):
            failures += kill_sweep(installer, shim, scratch, with_presets, budget)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all rows and kill points hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
