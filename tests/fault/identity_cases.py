"""What the installer trusts and what it acts on, through the real executable, each case a row with its
end state:

  a journal of other places   a valid journal, private and the user's, of an installation stopped while
                              swapping, whose item is ~/Documents, named as it is or climbing to it with
                              ".." from the VST3 folder: every mode (/STATUS, /VERIFY, the installation,
                              the removal) leaves ~/Documents whole, exits 0, and names the journal on
                              standard error and in the log
  a shared state folder       XDG_STATE_HOME another user's, open to its group, a link of another
                              user's, or holding another user's folder at the record's: every mode ends at
                              once with folderNotWritable naming it, and nothing is made there

  identity_cases.py INSTALLER FAULT_SHIM ARCHIVE
Exits with 77 where a second user is not to be had.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import installruns as runs
import payload_items

OTHER_USER = 4246
SKIPPED = 77
SYSTEM_PYTHON = "/usr/bin/python3"
ID = "0123456789abcdef0123456789abcdef"
THESIS = "the user's thesis, chapter one\n"
MODES = [("/STATUS", ["/STATUS"]), ("/VERIFY", ["/VERIFY"]), ("installation", ["/S", "/ACCEPTLICENSE"]),
         ("removal", ["/UNINSTALL", "/S"])]


def as_other_user(command):
    return ["setpriv", "--reuid=%d" % OTHER_USER, "--regid=%d" % OTHER_USER, "--clear-groups"] + command


def other_user_does(script, *arguments):
    subprocess.run(as_other_user([SYSTEM_PYTHON, "-c", script] + list(arguments)), check=True, capture_output=True)


class Run:
    """One finished run of the real installer: its exit code, standard error and log."""

    def __init__(self, code, stderr, log):
        self.code, self.stderr, self.log = code, stderr, log

    def last_line(self):
        lines = self.log.splitlines()
        return lines[-1] if lines else ""


class Cases:
    def __init__(self, executable, shim, archive):
        self.executable, self.shim, self.archive = executable, shim, archive
        self.scratch = tempfile.mkdtemp(prefix="installer-identity-")
        # Another user must be able to reach the shared folders inside.
        os.chmod(self.scratch, 0o755)
        self.rows = []

    def row(self, case, end_state, problems):
        self.rows.append((case, end_state, problems))

    def new_root(self, name):
        """A run's root: a home holding an older installation among the user's files, its temporary,
        caches and state folders, and every other XDG folder, all of its own."""
        root = os.path.join(self.scratch, name)
        os.makedirs(os.path.join(root, "tmp"))
        runs.make_older_installation(os.path.join(root, "home"))
        runs.write_file(os.path.join(root, "home", "Documents", "thesis.txt"), THESIS)
        return root

    def environment(self, root, **changes):
        env = {n: v for n, v in os.environ.items() if not n.startswith(("FAULT_", "XDG_", "LD_PRELOAD"))}
        env.update(runs.run_environment(root))
        env.update({"XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_DATA_HOME": os.path.join(root, "data"),
                    "XDG_RUNTIME_DIR": os.path.join(root, "runtime"), "LANG": "C.UTF-8"})
        env.update(changes)
        return env

    def run(self, root, mode, env=None, shim=None):
        """Runs the installer in one mode for the run's home, with a log of its own."""
        env = dict(env or self.environment(root))
        if shim:
            env.update(shim, LD_PRELOAD=self.shim)
        log = os.path.join(root, "run.log")
        if os.path.exists(log):
            os.remove(log)
        vst3 = os.path.join(root, "home", runs.VST3_FOLDER)
        result = subprocess.run([self.executable] + mode + ["/VST3DIR=" + vst3, "/LOG=" + log], env=env,
                                capture_output=True, text=True, timeout=120)
        text = open(log).read() if os.path.exists(log) else ""
        return Run(result.returncode, result.stderr, text)

    def journals_folder(self, root):
        return os.path.join(root, "cache", runs.INSTALLER_FOLDER_NAME, runs.JOURNALS_FOLDER_NAME)

    def plant_journal(self, root, journal):
        """Writes a journal as a run of the user's would: valid, private, named after its run."""
        folder = self.journals_folder(root)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, journal["run"] + ".json")
        with open(path, "w") as f:
            json.dump(journal, f)
        os.chmod(path, 0o600)
        return path

    # A journal that names places other than the items'.

    def journal_of_other_places(self):
        cases = [("a journal whose item is ~/Documents", self.documents_journal),
                 ("a journal whose item is reached by ..", self.parent_step_journal)]
        for case, journal_of in cases:
            root = self.new_root(case.split()[-1].strip("~/.") or "parent-step")
            problems = self.checked(root, "the first installation", self.run(root, MODES[2][1]), 0)
            home = os.path.join(root, "home")
            documents = runs.snapshot(os.path.join(home, "Documents"))
            journal = self.plant_journal(root, journal_of(home))
            held = 0
            for name, mode in MODES:
                run = self.run(root, mode)
                found = self.checked(root, name, run, 0)
                if journal not in run.stderr or journal not in run.log:
                    found.append("%s: the journal is not named on standard error and in the log: %r"
                                 % (name, run.stderr[-200:]))
                if runs.snapshot(os.path.join(home, "Documents")) != documents:
                    found.append("%s: ~/Documents changed" % name)
                if not os.path.exists(journal):
                    found.append("%s: the journal is gone" % name)
                held += not found
                problems += found
            self.row(case, "%d of %d modes exit 0, ~/Documents whole" % (held, len(MODES)), problems)

    @staticmethod
    def documents_journal(home):
        """An installation stopped while swapping whose first item is ~/Documents: recovery would take it
        out and delete it."""
        documents = os.path.join(home, "Documents")
        return {"kind": "installation", "run": ID, "step": "swapping", "workFolder": "", "recordRunBefore": "",
                "items": [{"destination": documents, "staged": documents + ".new-" + ID,
                           "backup": documents + ".old-" + ID, "hadPrevious": False}]}

    @staticmethod
    def parent_step_journal(home):
        """The same, its item named by a path that climbs out of the VST3 folder with ".." to ~/Documents."""
        documents = os.path.join(home, runs.VST3_FOLDER, "/".join([".."] * runs.VST3_FOLDER.count("/") + [".."]),
                                 "Documents")
        return {"kind": "installation", "run": ID, "step": "swapping", "workFolder": "", "recordRunBefore": "",
                "items": [{"destination": documents, "staged": documents + ".new-" + ID,
                           "backup": documents + ".old-" + ID, "hadPrevious": False}]}

    def checked(self, root, name, run, code, reason="none"):
        if run.code == code and run.last_line() == "result: %d %s" % (code, reason):
            return []
        return ["%s: exit %d, log ends %r, wanted %d %s: %s" % (name, run.code, run.last_line(), code, reason,
                                                               run.stderr.strip()[-200:])]

    # A state folder that another user can change.

    def shared_state_folders(self):
        cases = ["another user's state folder", "a state folder its group may write", "another user's link",
                 "another user's folder at the record's"]
        for case in cases:
            root = self.new_root("state-%d" % cases.index(case))
            state = os.path.join(root, "state")
            refused_at = state
            if case == "another user's state folder":
                os.makedirs(state, mode=0o755)
                os.chown(state, OTHER_USER, OTHER_USER)
            elif case == "a state folder its group may write":
                os.makedirs(state)
                os.chown(state, 0, OTHER_USER)
                os.chmod(state, 0o2775)
            elif case == "another user's link":
                os.makedirs(os.path.join(root, "own state"), mode=0o700)
                os.chmod(root, 0o777)
                other_user_does("import os, sys; os.symlink(sys.argv[1], sys.argv[2])", os.path.join(root, "own state"), state)
                os.chmod(root, 0o755)
            else:
                os.makedirs(state, mode=0o1777)
                os.chmod(state, 0o1777)
                refused_at = os.path.join(state, runs.INSTALLER_FOLDER_NAME)
                other_user_does("import os, sys; os.mkdir(sys.argv[1], 0o755)", refused_at)
            before = runs.snapshot(root)
            problems, held = [], 0
            for name, mode in MODES:
                run = self.run(root, mode)
                found = self.checked(root, name, run, 3, "folderNotWritable")
                if refused_at not in run.stderr:
                    found.append("%s: standard error does not name %s: %r" % (name, refused_at, run.stderr[-200:]))
                after = {p: e for p, e in runs.snapshot(root).items() if not p.startswith(("cache", "run.log"))}
                difference = runs.describe_difference({p: e for p, e in before.items() if not p.startswith("cache")}, after)
                if difference:
                    found.append("%s: changed %s" % (name, difference))
                held += not found
                problems += found
            self.row(case, "%d of %d modes refused at once" % (held, len(MODES)), problems)


def main(arguments):
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("Identity cases: skipped, a second user is not to be had here")
        return SKIPPED

    cases = Cases(*arguments[:3])
    try:
        cases.journal_of_other_places()
        cases.shared_state_folders()
    finally:
        shutil.rmtree(cases.scratch, ignore_errors=True)

    runs.print_table("Identity cases:", [[c, e, "held" if not p else "NOT HELD"] for c, e, p in cases.rows],
                     ["case", "end state", ""])
    for case, _, problems in cases.rows:
        for problem in problems[:4]:
            print("NOT HELD: %s: %s" % (case, problem))
    print("Identity cases: %d of %d held." % (sum(1 for r in cases.rows if not r[2]), len(cases.rows)))
    return 0 if all(not r[2] for r in cases.rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
