"""What the journal of each run answers for, through the real executable, each case a row with its end
state:

  a rollback that cannot finish  the swap succeeds, then every move out and every removal of the rollback
                                 is refused (the rollback shim), or the VST3 disk shuts down (an ext4
                                 shutdown, then a remount): exit 3 naming what is where; a second run that
                                 fails elsewhere (its extraction folder cannot be made) keeps the previous
                                 version whole and does not say that nothing was changed; a third installs
  a new item that stays          a first installation whose new items cannot be taken out again: exit 3,
                                 the outcome names each one; the next run installs
  a neighbour's rename           in group-shared folders (2775, not sticky) another member renames one of
                                 the user's folders to a staged, backup or extraction folder's name; the
                                 user's next installation or removal leaves it whole
  a kill while staging           on a nearly full disk, SIGKILL at every staging call: every next run
                                 installs

  journal_cases.py INSTALLER FAULT_SHIM ARCHIVE ROLLBACK_SHIM
Exits with 77 where loop devices or a second user are not to be had.
"""

import os
import shutil
import signal
import subprocess
import sys

import failure_reasons
import installruns as runs
import payload_items

OTHER_USER = 4245
SKIPPED = 77
# Another member's rename: the names that a run of the installer's own would give a folder.
ID = "0123456789abcdef0123456789abcdef"
RENAMED_TO = [(runs.VST3_FOLDER, "Solar Canyon.vst3.new-" + ID), (runs.VST3_FOLDER, "Solar Canyon.vst3.old-" + ID),
              (runs.COMPONENTS_FOLDER, "Solar Canyon.component.new-" + ID), ("tmp", payload_items.WORK_FOLDER_PREFIX + ID)]


class Cases(failure_reasons.Reasons):
    def __init__(self, *arguments):
        super().__init__(*arguments)
        self.rows = []
        self.vst3_folders = {}
        # Another member must be able to reach the shared folders inside.
        os.chmod(self.scratch, 0o755)

    def vst3_of(self, root):
        return self.vst3_folders.get(root) or super().vst3_of(root)

    def row(self, case, end_state, problems):
        self.rows.append((case, end_state, problems))
        for problem in problems:
            self.fail(case, problem)

    def installed(self, root):
        return runs.check_payload_installed(self, runs.snapshot(self.home_of(root)))

    def manifest_files(self):
        return runs.Installer(self.executable, self.fault_shim, self.archive).manifest_files()

    def stderr_of(self, root, environment=None, executable=None):
        """Runs an installation and returns its exit code and standard error."""
        env = dict(os.environ, **runs.run_environment(root))
        for name in [n for n in env if n.startswith("FAULT_") or n == "LD_PRELOAD"]:
            del env[name]
        env.update(environment or {})
        if environment:
            env["FAULT_REPORT"] = runs.fault_report(root)
        self.environments[root] = environment
        result = subprocess.run([executable or self.executable, "/S", "/ACCEPTLICENSE", "/VST3DIR=" + self.vst3_of(root),
                                 "/LOG=" + os.path.join(root, "install.log")], env=env, capture_output=True, text=True,
                                timeout=120)
        return result.returncode, result.stderr.strip()

    def bundle_on_a_disk_of_its_own(self, volumes, name, megabytes):
        """A run's root whose VST3 folder, holding the older bundle, is on a fresh ext4 disk, all of it on
        the disk before the run begins. Returns the root and the VST3 folder."""
        root = self.new_root(name)
        vst3 = volumes.mount(name, megabytes)
        shutil.move(os.path.join(root, "home", runs.DESTINATIONS[0]), vst3)
        self.vst3_folders[root] = vst3
        subprocess.run(["sync", "-f", vst3], check=True)
        return root, vst3

    def last_log_line(self, root):
        lines = failure_reasons.read_lines(os.path.join(root, "install.log"))
        return lines[-1] if lines else ""

    def verification_fault(self, root):
        """The first read of the installed VST3 executable fails: the swap is done, the rollback starts."""
        return "1\topen_read\t<root>/home/%s/Solar Canyon.vst3/Contents/MacOS/Solar Canyon\t" % runs.VST3_FOLDER

    def refused_rollback(self, root):
        return self.shims(FAULT_PATH=root, FAULT_OPS="open_read", FAULT_AT=self.verification_fault(root),
                          FAULT_REFUSE_AFTER_FIRST=os.path.join(root, "home") + "/")

    # A rollback that cannot finish, and the runs after it.

    def rollback_refused(self):
        case = "a rollback refused everything"
        root = self.new_root("rollback-refused")
        before = runs.snapshot(self.home_of(root))
        code, stderr = self.stderr_of(root, self.refused_rollback(root))
        problems = runs.faults_not_made(root, self.environments[root])
        problems += self.told_what_is_where(code, stderr, self.last_log_line(root), "previousVersionKeptAside",
                                            [d + ".old-" for d in runs.DESTINATIONS] + runs.DESTINATIONS)
        problems += self.runs_after(root, before)
        self.row(case, "exit %d; then previous kept, then installed" % code, problems)

    def rollback_on_a_dead_disk(self, volumes):
        """The VST3 disk shuts down as the installed bundle is first read: nothing on it can be undone."""
        case = "the VST3 disk shut down after the swap"
        root, vst3 = self.bundle_on_a_disk_of_its_own(volumes, "dead-disk", 64)
        before = runs.snapshot(self.home_of(root))
        before_vst3 = runs.snapshot(vst3)
        stop = {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": vst3, "FAULT_OPS": "open_read",
                "FAULT_STOP_AT": "1\topen_read\t<root>/Solar Canyon.vst3/Contents/MacOS/Solar Canyon\t"}
        process = self.start(root, vst3, stop)
        if not runs.wait_until_stopped(process):
            process.kill()
            self.row(case, "never stopped", ["the run did not stop at the installed bundle"])
            return
        volumes.shut_down("dead-disk")
        process.send_signal(signal.SIGCONT)
        code = process.wait(120)
        last = self.last_log_line(root)
        volumes.remount("dead-disk")

        problems = [] if code == 3 else ["exit code %d, expected 3" % code]
        if last not in ("result: 3 previousVersionKeptAside", "result: 3 driveFailed"):
            problems.append("the log ends with %r" % last)
        problems += self.runs_after(root, before, vst3, before_vst3)
        self.row(case, "exit %d (%s); then previous kept, then installed" % (code, last[len("result: 3 "):]), problems)

    def told_what_is_where(self, code, stderr, last, reason, named):
        problems = [] if code == 3 else ["exit code %d, expected 3" % code]
        if last != "result: 3 " + reason:
            problems.append("the log ends with %r, expected %r" % (last, "result: 3 " + reason))
        missing = [n for n in named if n.split("/")[-1] not in stderr]
        if missing:
            problems.append("standard error does not name %s: %r" % (missing[0], stderr[:300]))
        if "Nothing was changed" in stderr or "everything was put back" in stderr:
            problems.append("standard error says nothing was changed: %r" % stderr[:300])
        return problems

    def runs_after(self, root, before, vst3=None, before_vst3=None):
        """A second run that fails after the recovery, as its extraction folder cannot be made, keeps the
        previous version whole in place and says an earlier run was completed; a third, clean run installs."""
        no_extraction_folder = {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": os.path.join(root, "tmp"),
                                "FAULT_OPS": "mkdir", "FAULT_AT": "1"}
        code, stderr = self.stderr_of(root, no_extraction_folder)
        problems = [] if code == 3 else ["the second run exited %d" % code]
        if "earlier run was completed first" not in stderr:
            problems.append("the second run does not say that it completed the earlier one: %r" % stderr[:200])
        difference = runs.describe_difference(before, runs.snapshot(self.home_of(root)))
        if vst3:
            difference = difference or runs.describe_difference(before_vst3, runs.snapshot(vst3))
        if difference:
            problems.append("after the second run the previous version is not whole in place: " + difference)

        code, _ = self.stderr_of(root)
        problems += [] if code == 0 else ["the third run exited %d" % code]
        problems += ["after the third run: " + p for p in self.installed(root)] if not vst3 else []
        return problems

    # A new item that cannot be taken out again.

    def new_items_stay(self):
        case = "a first installation's new items stay"
        root = self.new_root("new-items-stay")
        for destination in runs.DESTINATIONS:
            path = os.path.join(root, "home", destination)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        code, stderr = self.stderr_of(root, self.refused_rollback(root))
        problems = runs.faults_not_made(root, self.environments[root])
        problems += self.told_what_is_where(code, stderr, self.last_log_line(root), "newVersionLeftInPlace",
                                            runs.DESTINATIONS)
        code, _ = self.stderr_of(root)
        problems += ([] if code == 0 else ["the next run exited %d" % code]) + self.installed(root)
        self.row(case, "exit 3 naming the 4 items; then installed", problems)

    # A neighbour's rename in group-shared folders.

    def neighbours_rename(self, mode):
        """For each name, another member renames the user's folder "My Project" to it; then the user's
        installation or removal runs. The folder must stay whole under its new name."""
        kept = 0
        problems = []
        for folder, name in RENAMED_TO:
            root = self.new_root("renamed-%s-%s" % (mode, name.replace(" ", "")))
            os.chmod(root, 0o755)
            shared = os.path.join(root, "home", folder) if folder != "tmp" else os.path.join(root, "tmp")
            for path in (shared, os.path.join(root, "home", runs.VST3_FOLDER), os.path.join(root, "home", runs.COMPONENTS_FOLDER)):
                os.chown(path, 0, OTHER_USER)
                os.chmod(path, 0o2775)
            project = os.path.join(shared, "My Project")
            for file_name in ("song.wav", "notes.txt"):
                runs.write_file(os.path.join(project, "Sub", file_name), "the user's own %s\n" % file_name)
            ours = runs.snapshot(project)
            renamed = os.path.join(shared, name)
            as_other = subprocess.run(["setpriv", "--reuid=%d" % OTHER_USER, "--regid=%d" % OTHER_USER, "--clear-groups",
                                       sys.executable, "-c", "import os, sys; os.rename(sys.argv[1], sys.argv[2])",
                                       project, renamed], capture_output=True, text=True)
            if as_other.returncode != 0:
                problems.append("%s: the other member could not rename: %s" % (name, as_other.stderr.strip()))
                continue

            env = dict(os.environ, **runs.run_environment(root))
            command = ([self.executable, "/S", "/ACCEPTLICENSE"] if mode == "installation" else [self.executable, "/UNINSTALL", "/S"])
            code = subprocess.run(command + ["/VST3DIR=" + self.vst3_of(root)], env=env, capture_output=True, timeout=120).returncode
            if code != 0:
                problems.append("%s: the %s exited %d" % (name, mode, code))
            difference = runs.describe_difference(ours, runs.snapshot(renamed)) if os.path.isdir(renamed) else "gone"
            if difference:
                problems.append("%s: the user's folder renamed to it is not whole: %s" % (name, difference))
            else:
                kept += 1
        self.row("a neighbour's rename, then the %s" % mode, "%d of %d renamed folders whole" % (kept, len(RENAMED_TO)),
                 problems)

    # A kill at every staging call on a nearly full disk.

    def kills_while_staging(self, volumes):
        case = "SIGKILL at each staging call, nearly full disk"
        root, vst3 = self.bundle_on_a_disk_of_its_own(volumes, "kills", 96)
        code, _ = self.stderr_of(root)
        if code != 0:
            self.row(case, "-", ["the first installation exited %d" % code])
            return

        # The calls on the nearly full disk, each named by its kind and path, as threads change their order.
        staging = {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": vst3, "FAULT_OPS": "mkdir,open_write,flush"}
        log = os.path.join(self.scratch, "staging.log")
        self.stderr_of(root, dict(staging, FAULT_LOG=log))
        calls = [c for c in runs.read_log(log, vst3) if payload_items.STAGED_MARKER in c.path]
        left = self.fill_until_just_enough(volumes, root)

        held = 0
        problems = []
        for number, point in [(c.number, c.point(vst3)) for c in calls]:
            killed, _ = self.stderr_of(root, dict(staging, FAULT_KILL_AT=point))
            code, stderr = self.stderr_of(root)
            if killed != -signal.SIGKILL:
                problems.append("kill at staging call %d: the run exited %d" % (number, killed))
            elif code != 0:
                problems.append("after a kill at staging call %d the next run exited %d: %s" % (number, code, stderr[:160]))
            else:
                held += 1
        self.row(case, "%d of %d kill points, each next run exit 0, %.1f MB free" % (held, len(calls), left / 1e6), problems)

    def fill_until_just_enough(self, volumes, root):
        """Fills the disk to the least free space with which an installation still succeeds, in 1 MB steps."""
        point = volumes.mounts["kills"]
        free = shutil.disk_usage(point).free
        leave = free
        for step in range(1, 200):
            trial = free - step * (1 << 20)
            volumes.fill("kills", trial)
            if self.stderr_of(root)[0] != 0:
                break
            leave = trial
        volumes.fill("kills", leave)
        return shutil.disk_usage(point).free


def second_user_available():
    return os.geteuid() == 0 and shutil.which("setpriv")


def main(arguments):
    cases = Cases(arguments[0], arguments[1], arguments[3], arguments[2])
    volumes = failure_reasons.Volumes(cases.scratch)
    if not volumes.available() or not second_user_available():
        print("Journal cases: skipped, loop devices or a second user are not to be had here")
        return SKIPPED

    try:
        cases.rollback_refused()
        cases.rollback_on_a_dead_disk(volumes)
        cases.new_items_stay()
        for mode in ("installation", "removal"):
            cases.neighbours_rename(mode)
        cases.kills_while_staging(volumes)
    finally:
        volumes.unmount_all()
        shutil.rmtree(cases.scratch, ignore_errors=True)

    runs.report_cases("Journal cases", cases.rows)
    return 1 if cases.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
