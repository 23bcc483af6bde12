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

  a planted empty folder      another user's empty folder at the bundle's name before a first
                              installation, in a 2775 VST3 folder of its group and in a 1777 one, for the
                              user (root, and in the 2775 one a member of the group who is not) and for
                              every user (below a /Library of the run's, in a mount namespace
                              of its own, its VST3 folder root:<group> 0775): the installation exits 0 and
                              names the folder kept, which stays whole, and every later mode exits 0
  swapped in                  a member of the group renames the bundle away and puts at its name an empty
                              folder of its own or another product's bundle, while an update or a removal
                              stands still (the fault shim) right before its move aside: the run exits 0,
                              keeps that, whole, and every later mode exits 0; the same bundle put in place
                              of the new one before the verification reads it: exit 3, kept where it is
  the user's bundle           SIGKILL right before a reinstallation's new bundle is renamed into place;
                              the user then puts a bundle of their own there, with a preset: /STATUS keeps
                              it whole and names it, and the previous bundle, kept aside, is not put back
                              over it; every later mode exits 0
  a killed upgrade            SIGKILL right before the Audio Unit's new copy is renamed into place, over an
                              installation with a record of its own: the next run puts every previous item
                              back, the Audio Unit included (the record is not the killed run's)
  a backup swapped            SIGKILL as above, then another member of the group renames the previous
                              bundle away and puts a folder of its own at its backup name: the next run
                              leaves that folder where it is, out of the bundle's place, with the journal as
                              the run wrote it and as an older installer, which named no identities, wrote it
  past the commit             SIGKILL at the commit's first deletion in the previous bundle, then the
                              member puts another product's bundle at the backup's name: the next run keeps
                              it whole
  root's link                 root's run whose VST3 folder is a link of root's to another user's folder:
                              refused with notYourHome, nothing made there

  not protected               for every user, a placed file another user owns and a placed folder its group
                              may write: /VERIFY /ALLUSERS exits 1 with one notProtected line for each,
                              /STATUS /ALLUSERS says "whole": false; both whole before

  identity_cases.py INSTALLER FAULT_SHIM ARCHIVE
Exits with 77 where a second user is not to be had.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import installruns as runs
import payload_items

OTHER_USER = 4246
VICTIM_USER = 4247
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


def as_other_user_in_group(command):
    return ["setpriv", "--reuid=%d" % OTHER_USER, "--regid=%d" % OTHER_USER, "--clear-groups"] + command


def shared_with_the_group(folder, mode):
    os.makedirs(folder, exist_ok=True)
    os.chown(folder, 0, OTHER_USER)
    os.chmod(folder, mode)


class Run:
    """One finished run of the real installer: its exit code, standard error, log and standard output."""

    def __init__(self, code, stderr, log, stdout=""):
        self.code, self.stderr, self.log, self.stdout = code, stderr, log, stdout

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
        """A run's root: a home holding an older installation (without the user's files inside its items)
        among the user's files, its temporary,
        caches and state folders, and every other XDG folder, all of its own."""
        root = os.path.join(self.scratch, name)
        os.makedirs(os.path.join(root, "tmp"))
        runs.make_older_installation(os.path.join(root, "home"))
        # Only the items' own files inside them: every mode then finds an installation exactly the payload's.
        runs.remove_carried_entries(os.path.join(root, "home"))
        runs.write_file(os.path.join(root, "home", "Documents", "thesis.txt"), THESIS)
        return root

    def environment(self, root, **changes):
        env = {n: v for n, v in os.environ.items() if not n.startswith(("FAULT_", "XDG_", "LD_PRELOAD"))}
        env.update(runs.run_environment(root))
        env.update({"XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_DATA_HOME": os.path.join(root, "data"),
                    "XDG_RUNTIME_DIR": os.path.join(root, "runtime"), "LANG": "C.UTF-8"})
        env.update(changes)
        return env

    def start(self, root, mode, env=None, shim=None, all_users=False, uid=None):
        """Starts the installer in one mode for the run's home, with a log of its own; for every user, in a
        mount namespace of its own where the run's Library is /Library; with a uid, as that user, a member
        of the other user's group."""
        env = dict(env or self.environment(root))
        if shim:
            env.update(FAULT_PATH=root, FAULT_REPORT=os.path.join(root, "faults"), INSTALLER_PRELOAD=self.shim)
            env.update(shim)
        log = os.path.join(root, "run.log")
        if os.path.exists(log):
            os.remove(log)
        vst3 = os.path.join("/" if all_users else os.path.join(root, "home"), runs.VST3_FOLDER)
        command = [self.executable] + mode + ["/VST3DIR=" + vst3, "/LOG=" + log]
        if all_users:
            env.update(FAULT_ALIAS_FROM=runs.MACHINE_LIBRARY, FAULT_ALIAS_TO=self.library(root))
            command = ["unshare", "--mount", "sh", "-c", 'mount --bind "$0" /Library && exec env LD_PRELOAD="$INSTALLER_PRELOAD" "$@"',
                       self.library(root)] + command + ["/ALLUSERS"]
        else:
            command = ["sh", "-c", 'exec env LD_PRELOAD="$INSTALLER_PRELOAD" "$@"', "sh"] + command
        if uid:
            command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--groups=%d" % OTHER_USER] + command
        return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finished(self, root, process):
        stdout, stderr = process.communicate(timeout=120)
        log = os.path.join(root, "run.log")
        text = open(log).read() if os.path.exists(log) else ""
        return Run(process.returncode, stderr, text, stdout)

    def run(self, root, mode, env=None, shim=None, all_users=False, uid=None):
        return self.finished(root, self.start(root, mode, env, shim, all_users, uid))

    @staticmethod
    def library(root):
        return os.path.join(root, "home", "Library")

    def journals_folder(self, root):
        return os.path.join(root, "state", runs.INSTALLER_FOLDER_NAME, runs.JOURNALS_FOLDER_NAME)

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
        return ["%s: exit %d, log ends %r, wanted %d %s: %s%s" % (name, run.code, run.last_line(), code, reason,
                                                               run.stderr.strip()[-200:], run.stdout.strip()[-300:])]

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


    # Entries of the same name that are not the run's.

    def vst3_folder(self, root):
        return os.path.join(root, "home", runs.VST3_FOLDER)

    def later_modes(self, root, all_users=False, uid=None):
        """Every mode after it exits 0, the installation before the verification; the problems, and how many
        held."""
        problems, held = [], 0
        for name, mode in [MODES[0], MODES[2], MODES[1], MODES[3]]:
            found = self.checked(root, "then " + name, self.run(root, mode, all_users=all_users, uid=uid), 0)
            held += not found
            problems += found
        return problems, held

    def planted_empty_folder(self, where, all_users=False, uid=None):
        case = "a planted empty folder, %s%s" % (where, ", for every user" if all_users else ", a user not root" if uid else "")
        root = self.new_root("planted-%s%s" % (where.split()[0], "-all" if all_users else "-%d" % uid if uid else ""))
        if uid:
            subprocess.run(["chown", "-R", "%d:%d" % (uid, uid), root], check=True)
        vst3 = self.vst3_folder(root)
        shutil.rmtree(os.path.join(vst3, "Solar Canyon.vst3"))
        shared_with_the_group(vst3, {"1777": 0o1777, "2775": 0o2775, "0775": 0o775}[where.split()[0]])
        planted = os.path.join(vst3, "Solar Canyon.vst3")
        subprocess.run(as_other_user_in_group(["mkdir", planted]), check=True)
        identity = os.lstat(planted)[1:3]

        run = self.run(root, MODES[2][1], all_users=all_users, uid=uid)
        problems = self.checked(root, "the installation", run, 0)
        kept = [p for p in self.kept_entries(run) if os.path.dirname(p) == (runs.MACHINE_LIBRARY + "/" + runs.VST3_FOLDER[len("Library/"):] if all_users else vst3)]
        if len(kept) != 1 or os.lstat(os.path.join(vst3, os.path.basename(kept[0])))[1:3] != identity:
            problems.append("the installation does not name the planted folder kept where it is: %r" % run.stderr[-300:])
        if os.path.exists(self.journals_folder(root)) if not all_users else self.journals_left(root):
            problems.append("the installation left its journal")
        more, held = self.later_modes(root, all_users, uid)
        self.row(case, "installed, the folder kept; %d of %d later modes exit 0" % (held, len(MODES)), problems + more)

    def journals_left(self, root):
        folder = os.path.join(self.library(root), "Application Support", runs.INSTALLER_FOLDER_NAME, runs.JOURNALS_FOLDER_NAME)
        return os.path.exists(folder) and os.listdir(folder)

    @staticmethod
    def kept_entries(run):
        return [line[len("kept "):] for line in run.stderr.splitlines() if line.startswith("kept ")]

    def stopped_at(self, root, mode, point, kill=False):
        """A run of one mode held (or killed) by the fault shim at one call."""
        shim = {"FAULT_OPS": "rename", ("FAULT_KILL_AT" if kill else "FAULT_STOP_AT"): point}
        process = self.start(root, mode, shim=shim)
        if kill:
            process.communicate(timeout=120)
            return process.returncode == -signal.SIGKILL
        return process if runs.wait_until_stopped(process) else None

    def move_in_point(self, item):
        destination = "<root>/home/" + runs.DESTINATIONS[item]
        return "1\trename\t%s.new-<id>/%s\t%s" % (destination, os.path.basename(destination), destination)

    def swapped_in(self, mode, what):
        """A member of the group, while the run stands still right before the bundle's move aside, renames the
        bundle away and puts at its name an empty folder of its own, or another product's bundle of the
        user's: an update moves that aside, never deletes it, and names it kept; a removal, which moves only
        the bundle it judged, leaves it at its place and names it kept."""
        case = "%s swapped in before %s's move aside" % (what, mode)
        root, problems, bundle, other, others = self.installed_in_a_group_folder("swapped-%s-%s" % (mode.split()[-1], what.split()[0]))
        vst3 = os.path.dirname(bundle)
        process = self.stopped_at(root, MODES[3 if mode == "a removal" else 2][1], self.move_aside_point(0))
        if not process:
            return self.row(case, "-", ["the run did not stop at its move aside"])
        self.member_takes_the_place_of(bundle, "os.mkdir(sys.argv[1])" if what.startswith("an empty") else "os.rename(sys.argv[2], sys.argv[1])",
                                       other)
        identity = os.lstat(bundle)[1:3]
        process.send_signal(signal.SIGCONT)
        run = self.finished(root, process)
        problems += self.checked(root, mode, run, 0)
        kept = [p for p in self.kept_entries(run) if os.path.dirname(p) == vst3]
        kept_where = bundle if mode == "a removal" else None
        if (len(kept) != 1 or os.lstat(kept[0])[1:3] != identity
                or (kept[0] != kept_where if kept_where else payload_items.BACKUP_MARKER not in kept[0])):
            problems.append("%s does not keep what was swapped in where it should: %r" % (mode, run.stderr[-300:]))
        elif not what.startswith("an empty") and runs.snapshot(kept[0]) != others:
            problems.append("the other product's bundle is not whole")
        more, held = self.later_modes(root)
        self.row(case, "exit 0, kept; %d of %d later modes exit 0" % (held, len(MODES)), problems + more)

    def swapped_before_rollback(self):
        """The same member puts another product's bundle in place of the new one once it is moved in, while
        the run stands still at the verification's first read of it; the verification fails on it, and the
        rollback leaves it where it is, with the previous bundle aside."""
        case = "another product's bundle swapped in before a rollback"
        root, problems, bundle, other, others = self.installed_in_a_group_folder("swapped-rollback")
        # The first read of the executable is the judgement of what the previous bundle holds of the user's;
        # the second, the verification's.
        shim = {"FAULT_OPS": "open_read", "FAULT_STOP_AT": "2\topen_read\t<root>/home/%s/Solar Canyon.vst3/Contents/MacOS/Solar Canyon\t"
                % runs.VST3_FOLDER}
        process = self.start(root, MODES[2][1], shim=shim)
        if not runs.wait_until_stopped(process):
            process.kill()
            return self.row(case, "-", ["the run did not stop at its verification"])
        self.member_takes_the_place_of(bundle, "os.rename(sys.argv[2], sys.argv[1])", other)
        process.send_signal(signal.SIGCONT)
        run = self.finished(root, process)
        problems += [] if run.code == 3 else ["the run exited %d, expected 3" % run.code]
        if runs.snapshot(bundle) != others or bundle not in self.kept_entries(run):
            problems.append("the other product's bundle is not kept whole where it was put: %r" % run.stderr[-300:])
        # The installation after it gives nothing of another product's to its own bundle: that one is kept
        # whole beside it.
        more, held = self.later_modes(root)
        more += self.kept_whole_aside(bundle, others)
        self.row(case, "exit 3, kept; %d of %d later modes exit 0" % (held, len(MODES)), problems + more)

    @staticmethod
    def kept_whole_aside(bundle, contents):
        """Problems unless a bundle that is no build of the product's, taken from the bundle's place by an
        installation, is whole under a backup name beside it."""
        folder = os.path.dirname(bundle)
        aside = [os.path.join(folder, n) for n in os.listdir(folder)
                 if n.startswith(os.path.basename(bundle) + payload_items.BACKUP_MARKER)]
        if contents not in [runs.snapshot(a) for a in aside]:
            return ["the bundle that is no build of the product's is not kept whole beside it: %r" % aside]
        return []

    def installed_in_a_group_folder(self, name):
        """A root whose installation lies in a 2775 VST3 folder of the other user's group, beside another
        product's bundle: the root, the problems so far, the bundle, the other product's bundle and its
        snapshot."""
        root = self.new_root(name)
        vst3 = self.vst3_folder(root)
        problems = self.checked(root, "the installation", self.run(root, MODES[2][1]), 0)
        shared_with_the_group(vst3, 0o2775)
        other = os.path.join(vst3, "Other Plugin.vst3")
        return root, problems, os.path.join(vst3, "Solar Canyon.vst3"), other, runs.snapshot(other)

    @staticmethod
    def member_takes_the_place_of(entry, put, *arguments):
        """The group's member renames the entry away and, by the Python statement `put`, puts something at
        its name (sys.argv[1]; further arguments follow it)."""
        subprocess.run(as_other_user_in_group([SYSTEM_PYTHON, "-c", "import os, sys; os.rename(sys.argv[1], sys.argv[1] + ' taken'); " + put,
                                               entry] + list(arguments)), check=True)

    def move_aside_point(self, item):
        destination = "<root>/home/" + runs.DESTINATIONS[item]
        return "1\trename\t%s\t%s.old-<id>" % (destination, destination)

    def users_bundle_after_a_kill(self):
        case = "the user's bundle put in place after a kill"
        root = self.new_root("users-bundle")
        problems = self.checked(root, "the installation", self.run(root, MODES[2][1]), 0)
        if not self.stopped_at(root, MODES[2][1], self.move_in_point(0), kill=True):
            return self.row(case, "-", problems + ["the reinstallation was not killed before its bundle moved in"])
        bundle = os.path.join(self.vst3_folder(root), "Solar Canyon.vst3")
        if os.path.exists(bundle):
            return self.row(case, "-", problems + ["the bundle's place is not empty after the kill"])
        runs.write_file(os.path.join(bundle, "Contents", "Info.plist"), "<plist>the user's own build</plist>\n")
        runs.write_file(os.path.join(bundle, "Contents", "Resources", "Presets", "Warm.preset"), "the user's preset\n")
        users = runs.snapshot(bundle)
        run = self.run(root, ["/STATUS"])
        problems += self.checked(root, "/STATUS", run, 0)
        if runs.snapshot(bundle) != users:
            problems.append("/STATUS changed the user's bundle: " + runs.describe_difference(users, runs.snapshot(bundle)))
        if bundle not in self.kept_entries(run) or "kept " + bundle not in run.log:
            problems.append("/STATUS does not name the user's bundle kept: %r" % run.stderr[-300:])
        # The user's build does not say it is the product's: the installation after it keeps it whole beside
        # its own bundle, presets and all.
        more, held = self.later_modes(root)
        more += self.kept_whole_aside(bundle, users)
        self.row(case, "the user's bundle whole; %d of %d later modes exit 0" % (held, len(MODES)), problems + more)

    def backup_swapped_after_the_commit(self):
        """SIGKILL at the commit's first deletion in the previous bundle, then the group's member puts
        another product's bundle at the backup's name: the next run, finishing the commit, keeps it."""
        case = "another product's bundle at the backup's name after a kill past the commit"
        root, problems, bundle, other, others = self.installed_in_a_group_folder("swapped-committed")
        shim = {"FAULT_OPS": "unlink", "FAULT_PATH": "Solar Canyon.vst3" + payload_items.BACKUP_MARKER, "FAULT_KILL_AT": "1"}
        process = self.start(root, MODES[2][1], shim=shim)
        process.communicate(timeout=120)
        backups = [n for n in os.listdir(os.path.dirname(bundle)) if n.startswith("Solar Canyon.vst3" + payload_items.BACKUP_MARKER)]
        if process.returncode != -signal.SIGKILL or len(backups) != 1:
            return self.row(case, "-", problems + ["the reinstallation was not killed in its commit's deletion"])
        backup = os.path.join(os.path.dirname(bundle), backups[0])
        self.member_takes_the_place_of(backup, "os.rename(sys.argv[2], sys.argv[1])", other)
        run = self.run(root, ["/STATUS"])
        problems += self.checked(root, "/STATUS", run, 0)
        if runs.snapshot(backup) != others or backup not in self.kept_entries(run):
            problems.append("the other product's bundle is not kept whole at the backup's name: %r" % run.stderr[-300:])
        more, held = self.later_modes(root)
        self.row(case, "kept; %d of %d later modes exit 0" % (held, len(MODES)), problems + more)

    def killed_upgrade(self):
        case = "a kill before the Audio Unit moves in, over a recorded installation"
        root = self.new_root("killed-upgrade")
        problems = self.checked(root, "the installation", self.run(root, MODES[2][1]), 0)
        home = os.path.join(root, "home")
        before = runs.snapshot(home)
        if not self.stopped_at(root, MODES[2][1], self.move_in_point(1), kill=True):
            return self.row(case, "-", problems + ["the reinstallation was not killed before its Audio Unit moved in"])
        problems += self.checked(root, "/VERIFY", self.run(root, ["/VERIFY"]), 0)
        difference = runs.describe_difference(before, runs.snapshot(home))
        if difference:
            problems.append("after the next run the installation is not as it was: " + difference)
        self.row(case, "every previous item back", problems)

    def backup_swapped(self, identities):
        case = "a backup swapped after a kill, %s" % ("the journal as written" if identities else "a journal without identities")
        root = self.new_root("backup-swapped-%d" % identities)
        vst3 = self.vst3_folder(root)
        problems = self.checked(root, "the installation", self.run(root, MODES[2][1]), 0)
        shared_with_the_group(vst3, 0o2775)
        if not self.stopped_at(root, MODES[2][1], self.move_in_point(0), kill=True):
            return self.row(case, "-", problems + ["the reinstallation was not killed before its bundle moved in"])
        journals = [os.path.join(self.journals_folder(root), n) for n in os.listdir(self.journals_folder(root))]
        with open(journals[0]) as f:
            journal = json.load(f)
        backup = journal["items"][0]["backup"]
        if not identities:
            for item in journal["items"]:
                item.pop("stagedIdentity", None)
                item.pop("backupIdentity", None)
            self.plant_journal(root, journal)
        self.member_takes_the_place_of(backup, "os.mkdir(sys.argv[1]); open(os.path.join(sys.argv[1], 'theirs'), 'w').close()")
        theirs = runs.snapshot(backup)
        run = self.run(root, ["/STATUS"])
        problems += self.checked(root, "/STATUS", run, 0)
        bundle = os.path.join(vst3, "Solar Canyon.vst3")
        if os.path.exists(os.path.join(bundle, "theirs")):
            problems.append("the other member's folder took the bundle's place")
        if not os.path.isdir(backup) or runs.snapshot(backup) != theirs:
            problems.append("the other member's folder is not whole where it was")
        self.row(case, "the member's folder left aside", problems)

    def roots_link(self):
        case = "root's link to another user's folder"
        root = self.new_root("roots-link")
        theirs = os.path.join(root, "theirs")
        os.makedirs(theirs)
        os.chown(theirs, OTHER_USER, OTHER_USER)
        vst3 = self.vst3_folder(root)
        shutil.rmtree(vst3)
        os.symlink(theirs, vst3)
        run = self.run(root, MODES[2][1])
        problems = self.checked(root, "the installation", run, 3, "notYourHome")
        if os.listdir(theirs):
            problems.append("root's run made %s in the other user's folder" % os.listdir(theirs))
        self.row(case, "refused, nothing made there", problems)

    def link_at_a_folder_made(self):
        """For every user, with a /Library its group may write and no Application Support in it: right after
        the run makes that folder, a member of the group puts at its name a link to another user's private
        folder. The run must neither open that folder to others nor make anything in it."""
        case = "a link at a folder the run made, for every user"
        root = self.new_root("link-at-a-folder-made")
        library = self.library(root)
        shutil.rmtree(os.path.join(library, "Application Support"))
        shared_with_the_group(library, 0o775)
        private = os.path.join(root, "victim")
        os.makedirs(private, mode=0o700)
        os.chown(private, VICTIM_USER, VICTIM_USER)
        made = os.path.join(library, "Application Support")
        point = "1\topen_read\t<root>/home/Library/Application Support\t"
        process = self.start(root, MODES[2][1], shim={"FAULT_OPS": "open_read", "FAULT_STOP_AT": point}, all_users=True)
        problems = []
        if runs.wait_until_stopped(process):
            other_user_does("import os, sys; os.rename(sys.argv[1], sys.argv[1] + '.moved'); os.symlink(sys.argv[2], sys.argv[1])",
                            made, private)
        else:
            problems.append("the run never opened the folder it made")
        process.send_signal(signal.SIGCONT)
        run = self.finished(root, process)
        info = os.lstat(private)
        if info.st_mode & 0o7777 != 0o700 or info.st_uid != VICTIM_USER:
            problems.append("the other user's folder is now %o, owned by %d" % (info.st_mode & 0o7777, info.st_uid))
        if os.listdir(private):
            problems.append("the run made %s in the other user's folder" % os.listdir(private))
        self.row(case, "exit %d, the other user's folder 0700 and empty" % run.code, problems)


    # What every user's hosts load, as /VERIFY and /STATUS see it.

    def not_protected(self):
        case = "placed entries not root's alone, for every user"
        root = self.new_root("not-protected")
        problems = self.checked(root, "the installation", self.run(root, MODES[2][1], all_users=True), 0)
        verified = self.run(root, ["/VERIFY"], all_users=True)
        problems += self.checked(root, "/VERIFY of the whole installation", verified, 0)
        status = self.run(root, ["/STATUS"], all_users=True)
        if json.loads(status.stdout or "{}").get("whole") is not True:
            problems.append("/STATUS of the whole installation: %r" % status.stdout)

        library = self.library(root)
        theirs = "Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/Info.plist"
        writable = "Audio/Plug-Ins/Components/Solar Canyon.component/Contents"
        os.chown(os.path.join(library, theirs), OTHER_USER, OTHER_USER)
        os.chmod(os.path.join(library, writable), 0o775)
        expected = ["notProtected /Library/" + theirs, "notProtected /Library/" + writable]
        verified = self.run(root, ["/VERIFY"], all_users=True)
        problems += self.checked(root, "/VERIFY", verified, 1)
        if verified.stdout.splitlines() != expected:
            problems.append("/VERIFY found %r, expected %r" % (verified.stdout.splitlines(), expected))
        status = self.run(root, ["/STATUS"], all_users=True)
        if status.code != 0 or json.loads(status.stdout or "{}").get("whole") is not False:
            problems.append("/STATUS: exit %d, %r" % (status.code, status.stdout))
        self.row(case, "/VERIFY exit 1 with %d findings, \"whole\": false" % len(verified.stdout.splitlines()), problems)


def main(arguments):
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("Identity cases: skipped, a second user is not to be had here")
        return SKIPPED

    cases = Cases(*arguments[:3])
    try:
        cases.journal_of_other_places()
        cases.shared_state_folders()
        for where in ("2775 group folder", "1777 folder"):
            cases.planted_empty_folder(where)
        cases.planted_empty_folder("2775 group folder", uid=VICTIM_USER)
        cases.planted_empty_folder("0775 root:group folder", all_users=True)
        cases.planted_empty_folder("1777 folder", all_users=True)
        for mode in ("an update", "a removal"):
            for what in ("an empty folder of its own", "another product's bundle"):
                cases.swapped_in(mode, what)
        cases.swapped_before_rollback()
        cases.users_bundle_after_a_kill()
        cases.killed_upgrade()
        cases.backup_swapped_after_the_commit()
        for identities in (True, False):
            cases.backup_swapped(identities)
        cases.roots_link()
        cases.link_at_a_folder_made()
        cases.not_protected()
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
