"""A run's journal outlives what it names, through the real executable, each case a row with its end state:

  a destination remounted read-only   while the bundle is staged: the run ends 3 and names the staged copy
                                      it could not delete; its journal stays; a run while the disk is still
                                      read-only keeps it too; once the disk is writable the next run removes
                                      the copy and the journal, and installs
  a destination unmounted at once     (umount -l) while the bundle is staged: the staged copy on the detached
                                      disk is deleted through the folder the run holds, so the disk, mounted
                                      again, holds no staged copy
  a FUSE drive that dies              (bindfs killed) while the bundle is staged: the run names the copy it
                                      cannot look at and keeps its journal; with the drive back, the next
                                      run removes the copy and installs
  short of file descriptors           (prlimit --nofile) at every limit from too few to start to enough:
                                      no run says it is done while its extraction folder, a staged copy or
                                      its journal is left; the next run with enough leaves nothing
  a truncated journal, a journal      of a run killed while staging: the next run ignores it, says so on
  open to others                      standard error with the staged copies that it names, and installs;
                                      those copies stay
  a journal deleted                   after a run killed while staging: the next run installs and tells each
                                      staged copy of the user's beside an item that no journal names; they
                                      stay
  a cleaned caches folder             after a run killed while staging: the journal, beside the record, is
                                      still found and the next run removes the staged copies
  a journal in the caches             where earlier installers left it: found and finished the same way

  journal_outlives.py INSTALLER FAULT_SHIM ARCHIVE
Runs in a mount namespace of its own; exits 77 where loop devices are not to be had.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

import failure_reasons
import installruns as runs

SKIPPED = 77
NAMESPACE_MARK = "JOURNAL_OUTLIVES_IN_NAMESPACE"
LEFTOVER = re.compile(r"\.(new|old)-[0-9a-f]{32}$|^" + re.escape(runs.WORK_FOLDER_PREFIX))


def leftovers(*folders):
    """Every entry below these folders whose name is one the installer gives a run's entries."""
    found = []
    for folder in folders:
        for parent, names, files in os.walk(folder):
            found += [os.path.join(parent, n) for n in names + files if LEFTOVER.search(n)]
    return sorted(found)


class Cases(failure_reasons.Reasons):
    def __init__(self, executable, fault_shim, archive):
        super().__init__(executable, fault_shim, None, archive)
        self.rows = []

    def row(self, case, end_state, problems):
        self.rows.append((case, end_state, problems))
        for problem in problems:
            self.fail(case, problem)

    def launch(self, root, vst3, environment=None, limit=None):
        """Starts an installation whose standard error goes to the root's stderr.txt."""
        env = dict(os.environ, **runs.run_environment(root))
        for name in [n for n in env if n.startswith("FAULT_") or n == "LD_PRELOAD"]:
            del env[name]
        env.update(environment or {})
        if environment:
            env["FAULT_REPORT"] = runs.fault_report(root)
        prefix = ["prlimit", "--nofile=%d" % limit] if limit else []
        with open(os.path.join(root, "stderr.txt"), "w") as told:
            return subprocess.Popen(prefix + [self.executable, "/S", "/ACCEPTLICENSE", "/VST3DIR=" + vst3,
                                              "/LOG=" + os.path.join(root, "install.log")],
                                    env=env, stdout=subprocess.DEVNULL, stderr=told)

    def install(self, root, vst3, environment=None, limit=None):
        """Runs an installation; its exit code, standard error and log."""
        code = self.launch(root, vst3, environment, limit).wait(120)
        with open(os.path.join(root, "stderr.txt")) as f:
            stderr = f.read()
        return code, stderr, "\n".join(failure_reasons.read_lines(os.path.join(root, "install.log")))

    def stopped_while_staging(self, root, vst3):
        """A run stopped as it writes the fifth file of the staged bundle, or None when it never got there."""
        process = self.launch(root, vst3, {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": vst3, "FAULT_OPS": "open_write",
                                           "FAULT_STOP_AT": "5"})
        if runs.wait_until_stopped(process):
            return process
        process.kill()
        return None

    def ended(self, root, process):
        code = process.wait(120)
        with open(os.path.join(root, "stderr.txt")) as f:
            stderr = f.read()
        return code, stderr, "\n".join(failure_reasons.read_lines(os.path.join(root, "install.log")))

    def journals(self, root):
        """The journals left, in the state folder beside the record and in the caches where earlier
        installers wrote them."""
        found = []
        for kind in ("state", "cache"):
            folder = os.path.join(root, kind, runs.INSTALLER_FOLDER_NAME, runs.JOURNALS_FOLDER_NAME)
            found += [os.path.join(folder, n) for n in sorted(os.listdir(folder))] if os.path.isdir(folder) else []
        return found

    def left_and_kept(self, root, code, stderr, log, vst3):
        """What a run that could not delete its staged bundle shows: exit 3, the copy named, the journal kept."""
        problems = [] if code == 3 else ["exit code %d, expected 3" % code]
        if "left " + os.path.join(vst3, "Solar Canyon.vst3.new-") not in stderr:
            problems.append("standard error does not name the staged copy left: %r" % stderr[-300:])
        if "journal removed" in log:
            problems.append("the log says the journal was removed")
        if len(self.journals(root)) != 1:
            problems.append("%d journals left, expected 1" % len(self.journals(root)))
        return problems

    def finished_by_the_next_run(self, root, vst3, *folders):
        code, stderr, _ = self.install(root, vst3)
        problems = [] if code == 0 else ["the next run exited %d: %r" % (code, stderr[-300:])]
        left = leftovers(self.home_of(root), os.path.join(root, "tmp"), vst3, *folders)
        problems += ["after the next run, left: " + ", ".join(left)] if left else []
        problems += ["after the next run, journals left: " + ", ".join(self.journals(root))] if self.journals(root) else []
        return problems

    # Destinations that fail while staging.

    def remounted_read_only(self, volumes):
        case = "a destination remounted read-only while staging"
        root = self.new_root("read-only")
        vst3 = volumes.mount("read-only", 64)
        process = self.stopped_while_staging(root, vst3)
        if not process:
            return self.row(case, "never stopped", ["the run did not stop while staging"])
        volumes.make_read_only("read-only")
        process.send_signal(signal.SIGCONT)
        problems = self.left_and_kept(root, *self.ended(root, process), vst3)

        kept = self.journals(root)
        code, _, _ = self.install(root, vst3)
        problems += [] if code == 3 else ["a run on the disk still read-only exited %d, expected 3" % code]
        problems += [] if kept and os.path.exists(kept[0]) else ["a run on the disk still read-only dropped the journal"]

        subprocess.run(["mount", "-o", "remount,rw", volumes.mounts["read-only"]], check=True)
        problems += self.finished_by_the_next_run(root, vst3)
        self.row(case, "exit 3, copy named; still read-only: 3; writable: installed, nothing left", problems)

    def unmounted_at_once(self, volumes):
        case = "a destination unmounted at once (umount -l) while staging"
        root = self.new_root("lazy")
        vst3 = volumes.mount("lazy", 64)
        point = volumes.mounts["lazy"]
        process = self.stopped_while_staging(root, vst3)
        if not process:
            return self.row(case, "never stopped", ["the run did not stop while staging"])
        subprocess.run(["umount", "-l", point], check=True)
        process.send_signal(signal.SIGCONT)
        code, stderr, _ = self.ended(root, process)
        problems = [] if code == 3 else ["exit code %d, expected 3" % code]

        image = os.path.join(self.scratch, "lazy.img")
        for _ in range(50):
            if subprocess.run(["mount", "-o", "loop", image, point], stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        left = leftovers(point)
        problems += ["on the disk mounted again, left: " + ", ".join(left)] if left else []
        problems += self.finished_by_the_next_run(root, vst3)
        self.row(case, "exit %d; the disk mounted again holds no staged copy; then installed" % code, problems)

    def fuse_drive_dies(self):
        case = "a FUSE drive that dies while staging"
        if not shutil.which("bindfs") or not os.path.exists("/dev/fuse"):
            return
        root = self.new_root("fuse-dies")
        source = os.path.join(self.scratch, "fuse-source")
        point = os.path.join(self.scratch, "fuse.mnt")
        os.makedirs(os.path.join(source, "VST3"))
        os.makedirs(point)
        vst3 = os.path.join(point, "VST3")

        def serve():
            server = subprocess.Popen(["bindfs", "-f", source, point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while not os.path.ismount(point) and time.monotonic() < deadline:
                time.sleep(0.05)
            return server

        server = serve()
        try:
            process = self.stopped_while_staging(root, vst3)
            if not process:
                return self.row(case, "never stopped", ["the run did not stop while staging"])
            server.kill()
            server.wait()
            process.send_signal(signal.SIGCONT)
            code, stderr, log = self.ended(root, process)
            problems = self.left_and_kept(root, code, stderr, log, vst3)

            # What cannot be looked at is not gone: a run while the drive is dead keeps the journal.
            kept = self.journals(root)
            dead_code, _, _ = self.install(root, vst3)
            problems += [] if dead_code == 3 else ["a run on the dead drive exited %d, expected 3" % dead_code]
            problems += [] if kept and os.path.exists(kept[0]) else ["a run on the dead drive dropped the journal"]

            subprocess.run(["fusermount", "-u", "-z", point], stderr=subprocess.DEVNULL)
            server = serve()
            problems += self.finished_by_the_next_run(root, vst3, source)
        finally:
            subprocess.run(["fusermount", "-u", "-z", point], stderr=subprocess.DEVNULL)
            server.kill()
            server.wait()
        self.row(case, "exit %d, copy named, journal kept; dead: 3; drive back: installed, nothing left" % code, problems)

    # A run short of descriptors.

    def short_of_descriptors(self):
        case = "a run short of file descriptors"
        problems, ends = [], {}
        for limit in range(8, 40, 2):
            root = self.new_root("descriptors-%d" % limit)
            vst3 = self.vst3_of(root)
            code, stderr, log = self.install(root, vst3, limit=limit)
            left = leftovers(self.home_of(root), os.path.join(root, "tmp"))
            journals = self.journals(root)
            ends[code] = ends.get(code, 0) + 1
            if (left or journals) and not any("left " + entry in stderr for entry in left) and "journal removed" in log:
                problems.append("with %d descriptors the journal went while %s is left" % (limit, ", ".join(left)))
            if left and not journals:
                problems.append("with %d descriptors %s is left and no journal names it" % (limit, ", ".join(left)))
            problems += ["after %d descriptors: %s" % (limit, p) for p in self.finished_by_the_next_run(root, vst3)]
        self.row(case, ", ".join("exit %d: %d limits" % item for item in sorted(ends.items())) + "; then installed",
                 problems)

    # Journals that cannot be used, and journals where the caches were.

    def killed_while_staging(self, name):
        """A root whose run was killed as it wrote the fifth file of the staged bundle: its journal and its
        staged copies are there."""
        root = self.new_root(name)
        vst3 = self.vst3_of(root)
        self.install(root, vst3, {"LD_PRELOAD": self.fault_shim, "FAULT_PATH": vst3, "FAULT_OPS": "open_write",
                                  "FAULT_KILL_AT": "5"})
        return root, vst3

    def unusable_journal(self, how):
        case = "a journal %s" % how
        root, vst3 = self.killed_while_staging("unusable-" + how.split()[0])
        journal = self.journals(root)[0] if self.journals(root) else None
        staged = leftovers(vst3)
        if not journal or not staged:
            return self.row(case, "no journal", ["the killed run left no journal or no staged copy"])
        if how == "truncated":
            with open(journal, "r+b") as f:
                f.truncate(os.path.getsize(journal) * 2 // 3)
        else:
            os.chmod(journal, 0o644)

        code, stderr, log = self.install(root, vst3)
        problems = [] if code == 0 else ["exit code %d, expected 0: %r" % (code, stderr[-300:])]
        told = "ignored the journal " + journal
        for text, where in ((stderr, "standard error"), (log, "the log")):
            if told not in text:
                problems.append("%s does not say the journal was ignored: %r" % (where, text[-300:]))
            if "left " + staged[0] not in text:
                problems.append("%s does not name %s" % (where, staged[0]))
        if how != "truncated" and "mode 0644" not in stderr:
            problems.append("standard error does not give the journal's mode")
        if not all(os.path.lexists(entry) for entry in staged) or not os.path.exists(journal):
            problems.append("what the ignored journal names, or the journal, was touched")
        self.row(case, "exit %d; ignored and told with %d entries named; they stay" % (code, len(staged)), problems)

    def journal_deleted(self):
        case = "a journal deleted after a kill"
        root, vst3 = self.killed_while_staging("journal-deleted")
        staged = leftovers(vst3)
        for journal in self.journals(root):
            os.remove(journal)
        if not staged:
            return self.row(case, "nothing staged", ["the killed run left no staged copy"])

        code, stderr, log = self.install(root, vst3)
        problems = [] if code == 0 else ["exit code %d, expected 0: %r" % (code, stderr[-300:])]
        for text, where in ((stderr, "standard error"), (log, "the log")):
            missing = [e for e in staged if "left %s, which no journal names" % e not in text]
            problems += ["%s does not name %s" % (where, ", ".join(missing))] if missing else []
        problems += [] if all(os.path.lexists(e) for e in staged) else ["what no journal names was touched"]
        self.row(case, "exit %d; %d entries that no journal names told; they stay" % (code, len(staged)), problems)

    def caches_cleaned(self):
        case = "a cleaned caches folder after a kill"
        root, vst3 = self.killed_while_staging("caches-cleaned")
        shutil.rmtree(os.path.join(root, "cache"))
        problems = [] if leftovers(vst3) else ["the killed run left no staged copy"]
        problems += self.finished_by_the_next_run(root, vst3)
        self.row(case, "the journal found beside the record; installed, nothing left", problems)

    def journal_of_an_earlier_installer(self):
        case = "a journal in the caches, as earlier installers wrote it"
        root, vst3 = self.killed_while_staging("earlier-place")
        journals = self.journals(root)
        if len(journals) != 1 or "/state/" not in journals[0]:
            return self.row(case, "no journal", ["the killed run left no journal in the state folder: %r" % journals])
        earlier = os.path.join(root, "cache", runs.INSTALLER_FOLDER_NAME, runs.JOURNALS_FOLDER_NAME)
        os.makedirs(earlier, mode=0o700, exist_ok=True)
        shutil.move(journals[0], os.path.join(earlier, os.path.basename(journals[0])))
        problems = [] if leftovers(vst3) else ["the killed run left no staged copy"]
        problems += self.finished_by_the_next_run(root, vst3)
        problems += ["the earlier journals folder stays"] if os.path.exists(earlier) else []
        self.row(case, "found and finished; installed, nothing left", problems)


def main(arguments):
    if os.environ.get(NAMESPACE_MARK) != "1":
        os.environ[NAMESPACE_MARK] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__)] + arguments)

    cases = Cases(arguments[0], arguments[1], arguments[2])
    volumes = failure_reasons.Volumes(cases.scratch)
    if not volumes.available():
        print("Journal outlives: skipped, loop devices are not to be had here")
        return SKIPPED

    try:
        cases.remounted_read_only(volumes)
        cases.unmounted_at_once(volumes)
        cases.fuse_drive_dies()
        cases.short_of_descriptors()
        cases.unusable_journal("truncated")
        cases.unusable_journal("open to others")
        cases.journal_deleted()
        cases.caches_cleaned()
        cases.journal_of_an_earlier_installer()
    finally:
        volumes.unmount_all()
        shutil.rmtree(cases.scratch, ignore_errors=True)

    runs.report_cases("Journal outlives", cases.rows)
    return 1 if cases.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
