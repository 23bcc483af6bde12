"""Hostile neighbours: another user (a second uid, through setpriv) attacks what the silent installation
of the user running the test makes and opens around it, and a run as root goes into a user's home.

  log links       the other user plants the log's name, in a shared 2775 folder of its group and in a
                  shared 1777 one, as a link to the victim's thesis, as a dangling link and as a file of
                  its own: none is followed or written, the run ends as it would without a log, and says
                  so on standard error; a log made afresh is 0600, under umask 000 too
  injection       the other user owns TMPDIR (or the victim's run made it under umask 000 in a shared
                  folder): as soon as a staged copy appears beside the bundle, it swaps the extraction
                  folder for a copy of its own with Contents/MacOS/injected.dylib in the Audio Unit,
                  while the test watches the staged copies: nothing injected may be staged or installed;
                  under umask 000 every folder the installer made (TMPDIR, the caches folder and its
                  parents, its private folder) is 0700 and the lock 0600
  held folder     a trusted TMPDIR and a second process of the same user's, which renames the extraction
                  folder away once its digests are checked and puts a copy with an extra file and a
                  changed one in its place: the run installs exactly the payload, through the folder it
                  made and holds open, and leaves no file in the temporary folder
  unlisted        a file added to a staged copy (the run stopped by the fault shim before its swap) is
                  not committed: the run fails with installerDamaged and the older version stays
  lock squats     another user's file or link at the lock's old name in a shared caches folder, its
                  folder at the private folder's name, a 0644 lock it holds, a caches folder it made, and
                  a lock file that cannot be opened (left by root, a caches folder of root's, a home that
                  is not writable): each run ends at once, never with anotherInstallationRunning, and
                  so do verification and removal
  root's run      root with a user's HOME holding links to root's files: refused with notYourHome for
                  every mode, nothing created, nothing of root's touched; the user's own run succeeds
  name race       a watcher of another user's in sticky shared VST3 and Components folders takes every
                  name of a run's (both markers, both items) the moment one with its identifier appears:
                  reinstallations and removals end 0, whole, and the watcher's entries stay

Usage: neighbours.py INSTALLER SHIM ARCHIVE [RACE_RUNS]
"""

import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

import payload_items
from installruns import (INSTALLER_FOLDER_NAME, LOCK_FILE_NAME, WORK_FOLDER_PREFIX, check_payload_installed,
                         snapshot, wait_until_stopped, Installer)

OTHER_USER = 54321
VICTIM_USER = 54322
NAME_TAKER_USER = 4243
SYSTEM_PYTHON = "/usr/bin/python3"
VST3 = payload_items.DEFAULT_VST3_FOLDER
COMPONENTS = os.path.dirname(payload_items.ITEMS[1].installed)
STAGED_COMPONENT = os.path.basename(payload_items.ITEMS[1].installed)   # its name inside the run's staging folder
INJECTED = "injected.dylib"
THESIS = "the victim's thesis, chapter one\n"


def as_user(uid, command, groups=None):
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid] + (
        ["--groups=%s" % groups] if groups else ["--clear-groups"]) + command


def other_user(script, *arguments, groups=None):
    return subprocess.Popen(as_user(OTHER_USER, [SYSTEM_PYTHON, "-c", script] + list(arguments), groups),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def other_user_does(script, *arguments, groups=None):
    process = other_user(script, *arguments, groups=groups)
    out, err = process.communicate(timeout=60)
    if process.returncode != 0:
        raise RuntimeError("the other user's step failed: " + err)
    return out


class Run:
    """One run of the real installer; its exit code, standard error, log and how long it took."""

    def __init__(self, installer, environment, arguments, uid=None, umask=None, shim=None, log=None):
        env = {n: v for n, v in os.environ.items() if not n.startswith(("FAULT_", "XDG_", "TMPDIR"))}
        env.update(environment)
        env["LANG"] = "C.UTF-8"
        if shim:
            env.update(shim)
            env["LD_PRELOAD"] = installer.shim
        command = [installer.executable] + arguments + (["/LOG=" + log] if log else [])
        self.process = subprocess.Popen(as_user(uid, command) if uid else command, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True,
                                        preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        self.started = time.monotonic()
        self.log = log

    def wait(self, timeout=300):
        self.stderr = self.process.communicate(timeout=timeout)[1]
        self.took = time.monotonic() - self.started
        self.code = self.process.returncode
        return self

    def last_line(self):
        try:
            with open(self.log) as f:
                lines = f.read().splitlines()
            return lines[-1] if lines else ""
        except OSError:
            return ""

    def log_text(self):
        try:
            with open(self.log) as f:
                return f.read()
        except OSError:
            return ""


def install_arguments(home):
    return ["/S", "/ACCEPTLICENSE", "/VST3DIR=" + os.path.join(home, VST3)]


def environment(root, **changes):
    env = {"HOME": os.path.join(root, "home"), "TMPDIR": os.path.join(root, "tmp"),
           "XDG_CACHE_HOME": os.path.join(root, "cache")}
    env.update(changes)
    return {n: v for n, v in env.items() if v is not None}


def new_root(scratch, name, owner=0):
    root = os.path.join(scratch, name)
    for folder in ("home", "tmp"):
        os.makedirs(os.path.join(root, folder))
        os.chown(os.path.join(root, folder), owner, owner)
    return root


def install(installer, root, **options):
    env = options.pop("env", None) or environment(root)
    return Run(installer, env, install_arguments(env["HOME"]), **options).wait()


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def log_links(installer, scratch):
    problems, rows = [], []
    thesis = None

    for folder_mode in (0o2775, 0o1777):
        for planted in ("link to the thesis", "dangling link", "the other user's file"):
            root = new_root(scratch, "log-%o-%s" % (folder_mode, planted.split()[1]))
            thesis = os.path.join(root, "home", "thesis.txt")
            with open(thesis, "w") as f:
                f.write(THESIS)
            shared = os.path.join(root, "shared")
            os.makedirs(shared)
            os.chown(shared, 0, OTHER_USER)
            os.chmod(shared, folder_mode)
            log = os.path.join(shared, "install.log")
            dangling = os.path.join(root, "home", "made-by-the-log.txt")

            plant = {"link to the thesis": "import os, sys; os.symlink(sys.argv[2], sys.argv[1])",
                     "dangling link": "import os, sys; os.symlink(sys.argv[3], sys.argv[1])",
                     "the other user's file": "import sys; open(sys.argv[1], 'w').write('the other user\\'s own\\n')"}
            other_user_does(plant[planted], log, thesis, dangling, groups=str(OTHER_USER))
            run = install(installer, root, log=log)

            with open(thesis) as f:
                thesis_kept = f.read() == THESIS
            name_kept = (os.path.islink(log) if "link" in planted else
                         os.lstat(log).st_uid == OTHER_USER and open(log).read() == "the other user's own\n")
            told = "log cannot be written" in run.stderr
            rows.append("%o folder, %s: exit %d, thesis %s, the name %s, %s" % (
                folder_mode, planted, run.code, "kept" if thesis_kept else "OVERWRITTEN",
                "untouched" if name_kept else "WRITTEN", "told on standard error" if told else "NOT TOLD"))
            if run.code != 0 or not thesis_kept or not name_kept or not told or os.path.exists(dangling):
                problems.append("log link: " + rows[-1] + (", the dangling link's target made" if os.path.exists(dangling) else ""))
            problems += ["log link, %s: %s" % (planted, p) for p in
                         check_payload_installed(installer, snapshot(os.path.join(root, "home")))]

    # A log made afresh is the user's alone, whatever the umask.
    root = new_root(scratch, "log-fresh")
    log = os.path.join(root, "fresh.log")
    run = install(installer, root, log=log, umask=0)
    fresh_mode = mode_of(log) if os.path.exists(log) else None
    if run.code != 0 or fresh_mode != 0o600 or run.last_line() != "result: 0 none":
        problems.append("a fresh log under umask 000: exit %d, mode %s, last line %r" % (
            run.code, oct(fresh_mode) if fresh_mode is not None else "none", run.last_line()))

    for row in rows:
        print("Log link: " + row + ".")
    print("Log link: a fresh log under umask 000 has mode %s." % (oct(fresh_mode) if fresh_mode is not None else "none"))
    return problems


# The other user's side of the injection: it keeps a copy of the payload with an extra file in the Audio
# Unit, and as soon as a staged copy appears beside the bundle, swaps every extraction folder it sees for
# that copy. Prints how many it swapped.
INJECTOR = r"""
import os, shutil, sys, time, zipfile
temporary, vst3, archive, stop, spare = sys.argv[1:6]
def prepare():
    shutil.rmtree(spare, ignore_errors=True)
    zipfile.ZipFile(archive).extractall(spare)
    macos = os.path.join(spare, "AU", "Solar Canyon.component", "Contents", "MacOS")
    open(os.path.join(macos, "injected.dylib"), "w").write("the other user's code\n")
prepare()
print("ready", flush=True)
swapped, seen = 0, set()
while not os.path.exists(stop):
    try:
        staging = any(".new-" in name for name in os.listdir(vst3))
        folders = [n for n in os.listdir(temporary) if n.startswith("KORVEL-Native-") and n not in seen]
    except OSError:
        staging, folders = False, []
    for name in folders if staging else []:
        seen.add(name)
        try:
            os.rename(os.path.join(temporary, name), os.path.join(temporary, name + ".stolen"))
            os.rename(spare, os.path.join(temporary, name))
            swapped += 1
            prepare()
        except OSError:
            pass
    time.sleep(0.0005)
print(swapped)
"""


def watch_staged_copies(home, stop, sightings):
    """Counts the moments a staged Audio Unit holds the injected file."""
    components = os.path.join(home, COMPONENTS)
    while not stop.is_set():
        try:
            for name in os.listdir(components):
                if payload_items.STAGED_MARKER in name and os.path.exists(
                        os.path.join(components, name, STAGED_COMPONENT, "Contents", "MacOS", INJECTED)):
                    sightings.append(name)
        except OSError:
            pass
        time.sleep(0.0002)


def injected_files(folder):
    return [os.path.join(p, n) for p, _, names in os.walk(folder) for n in names if n == INJECTED]


def injection(installer, scratch, runs, umask):
    problems, swaps, staged, landed, failed = [], 0, 0, 0, 0
    modes_wrong = []

    for run_number in range(runs):
        root = new_root(scratch, "inject-%03o-%d" % (umask or 0, run_number))
        home = os.path.join(root, "home")
        if umask is None:
            # A temporary folder that the other user made.
            temporary = os.path.join(root, "alice")
            os.makedirs(temporary)
            os.chown(temporary, OTHER_USER, OTHER_USER)
            os.chmod(temporary, 0o755)
            env = environment(root, TMPDIR=temporary)
        else:
            # A temporary folder and caches that the victim's run makes in a shared folder.
            shared = os.path.join(root, "shared")
            os.makedirs(shared)
            os.chmod(shared, 0o1777)
            temporary = os.path.join(shared, "victim-tmp")
            env = environment(root, TMPDIR=temporary, XDG_CACHE_HOME=os.path.join(shared, "victim", "caches", "cache"))
        # The bundle's folder is there to be watched before the run begins.
        os.makedirs(os.path.join(home, VST3))

        stop = os.path.join(root, "stop")
        attacker = os.path.join(root, "attacker")
        os.makedirs(attacker)
        os.chown(attacker, OTHER_USER, OTHER_USER)
        spare = os.path.join(attacker, "spare")
        os.makedirs(os.path.dirname(temporary), exist_ok=True)
        injector = other_user(INJECTOR, temporary, os.path.join(home, VST3), installer.archive, stop, spare)
        injector.stdout.readline()
        watching, sightings = threading.Event(), []
        watcher = threading.Thread(target=watch_staged_copies, args=(home, watching, sightings))
        watcher.start()
        run = Run(installer, env, install_arguments(home), umask=umask).wait()
        watching.set()
        watcher.join()
        open(stop, "w").close()
        output = injector.communicate(timeout=60)[0].split()
        swaps += int(output[0]) if output else 0
        staged += 1 if sightings else 0
        found = injected_files(home)
        landed += 1 if found else 0
        failed += 1 if run.code != 0 else 0

        if run.code != 0:
            problems.append("injection run %d: exit %d (%s)" % (run_number, run.code, run.stderr.strip()[:120]))
        if found:
            problems.append("injection run %d: %s installed" % (run_number, os.path.relpath(found[0], home)))
        if sightings:
            problems.append("injection run %d: the injected file was staged in %s" % (run_number, sightings[0]))
        problems += ["injection run %d: %s" % (run_number, p) for p in check_payload_installed(installer, snapshot(home))]

        if umask is not None:
            made = [temporary, os.path.join(shared, "victim"), os.path.join(shared, "victim", "caches"),
                    env["XDG_CACHE_HOME"], os.path.join(env["XDG_CACHE_HOME"], INSTALLER_FOLDER_NAME)]
            for folder in made:
                if not os.path.isdir(folder) or mode_of(folder) != 0o700:
                    modes_wrong.append("%s is %s" % (os.path.relpath(folder, root),
                                                     oct(mode_of(folder)) if os.path.exists(folder) else "missing"))
            lock = os.path.join(env["XDG_CACHE_HOME"], INSTALLER_FOLDER_NAME, LOCK_FILE_NAME)
            if not os.path.exists(lock) or mode_of(lock) != 0o600:
                modes_wrong.append("the lock is %s" % (oct(mode_of(lock)) if os.path.exists(lock) else "missing"))
        shutil.rmtree(root, ignore_errors=True)

    problems += ["umask 000: " + m for m in sorted(set(modes_wrong))]
    label = "a TMPDIR of the other user's" if umask is None else "a TMPDIR made under umask 000 in a shared folder"
    print("Injection through %s: %d runs, %d swaps of the extraction folder, the injected file staged in %d runs and "
          "installed in %d, %d runs failed%s." % (label, runs, swaps, staged, landed, failed,
                                                  "" if umask is None else ", folders made %s" % (
                                                      "0700 and the lock 0600" if not modes_wrong else "WRONG")))
    return problems


def held_extraction(installer, scratch, runs):
    """A trusted temporary folder, and a second process of the same user's: once the digests are checked and
    the bundle is staged (the shim holds the run at its first folder among the Components), the extraction
    folder is renamed away and a copy put in its place with an extra file in the Audio Unit and another
    notices text. The run reads through the folder it made: it installs the payload and nothing else."""
    problems, landed, failed, left = [], 0, 0, 0

    for run_number in range(runs):
        root = new_root(scratch, "held-%d" % run_number)
        home, temporary = os.path.join(root, "home"), os.path.join(root, "tmp")
        run = Run(installer, environment(root), install_arguments(home),
                  shim={"FAULT_OPS": "mkdir", "FAULT_PATH": os.path.join(home, COMPONENTS), "FAULT_STOP_AT": "1"})
        label = "held extraction folder, run %d" % run_number

        if not wait_until_stopped(run.process):
            run.process.kill()
            problems.append(label + ": the run never reached its staging of the Audio Unit")
            continue

        for name in [n for n in os.listdir(temporary) if n.startswith(WORK_FOLDER_PREFIX)]:
            folder = os.path.join(temporary, name)
            os.rename(folder, folder + ".stolen")
            shutil.copytree(folder + ".stolen", folder, symlinks=True)
            macos = os.path.join(folder, "AU", "Solar Canyon.component", "Contents", "MacOS")
            with open(os.path.join(macos, INJECTED), "w") as f:
                f.write("the second process's code\n")
            with open(os.path.join(folder, "Documents", "THIRD_PARTY_NOTICES.txt"), "w") as f:
                f.write("the second process's notices\n")
        run.process.send_signal(signal.SIGCONT)
        run.wait()

        found = injected_files(home)
        remaining = [os.path.join(p, n) for p, _, names in os.walk(temporary) for n in names]
        landed += 1 if found else 0
        failed += 1 if run.code != 0 else 0
        left += 1 if remaining else 0
        if run.code != 0:
            problems.append("%s: exit %d (%s)" % (label, run.code, run.stderr.strip()[:120]))
        if found:
            problems.append("%s: %s installed" % (label, os.path.relpath(found[0], home)))
        if remaining:
            problems.append("%s: %s left in the temporary folder" % (label, os.path.relpath(remaining[0], temporary)))
        problems += ["%s: %s" % (label, p) for p in check_payload_installed(installer, snapshot(home))]
        shutil.rmtree(root, ignore_errors=True)

    print("Extraction folder swapped by a second process in a trusted TMPDIR after the digests: %d runs, the injected "
          "file installed in %d, %d runs failed, files left in the temporary folder in %d." % (runs, landed, failed, left))
    return problems


def unlisted_entry(installer, scratch):
    """An extra file reaches a staged copy: the verification after the swap refuses to commit it."""
    root = new_root(scratch, "unlisted")
    home = os.path.join(root, "home")
    first = install(installer, root)
    before = snapshot(home)
    log = os.path.join(root, "run.log")
    run = Run(installer, environment(root), install_arguments(home), log=log,
              shim={"FAULT_OPS": "rename", "FAULT_PATH": os.path.join(home, "Library"), "FAULT_STOP_AT": "1"})
    problems = []

    if not wait_until_stopped(run.process):
        run.process.kill()
        return ["unlisted: the run never reached its swap"]

    components = os.path.join(home, COMPONENTS)
    staged = [n for n in os.listdir(components) if payload_items.STAGED_MARKER in n]
    for name in staged:
        with open(os.path.join(components, name, STAGED_COMPONENT, "Contents", "MacOS", INJECTED), "w") as f:
            f.write("reached the staged copy\n")
    run.process.send_signal(signal.SIGCONT)
    run.wait()
    after = snapshot(home)

    if first.code != 0 or not staged:
        problems.append("unlisted: first run exit %d, %d staged copies" % (first.code, len(staged)))
    if run.code != 3 or run.last_line() != "result: 3 installerDamaged":
        problems.append("unlisted: exit %d, %r" % (run.code, run.last_line()))
    if injected_files(home) or after != before:
        problems.append("unlisted: the home changed: %s" % sorted(set(after) ^ set(before))[:3])
    print("Unlisted entry in a staged copy: exit %d, %s, the older installation %s." % (
        run.code, run.last_line(), "kept" if after == before else "CHANGED"))
    return problems


HOLDER = r"""
import fcntl, os, sys, time
path, stop = sys.argv[1:3]
fd = os.open(path, os.O_RDONLY)
fcntl.flock(fd, fcntl.LOCK_SH)
print("held", flush=True)
while not os.path.exists(stop):
    time.sleep(0.01)
"""


def lock_squats(installer, scratch):
    problems, rows = [], []

    def judge(name, run, code, reason, at=None):
        reason_line = "result: %d %s" % (code, reason)
        ok = run.code == code and run.last_line() == reason_line and run.took < 5
        if at is not None:
            ok = ok and ('at "%s"' % at) in run.log_text()
        rows.append("%s: exit %d, %s, after %.1f s" % (name, run.code, run.last_line() or "no log", run.took))
        if not ok or "anotherInstallationRunning" in run.log_text():
            problems.append("lock squat, %s: exit %d, %r after %.1f s (wanted %s%s)" % (
                name, run.code, run.last_line(), run.took, reason_line, " at " + at if at else ""))

    # The caches folder is a shared one: the lock's old name, then the private folder's, are the other user's.
    for planted in ("file", "link", "folder"):
        root = new_root(scratch, "squat-" + planted)
        shared = os.path.join(root, "shared")
        os.makedirs(shared)
        os.chmod(shared, 0o1777)
        thesis = os.path.join(root, "home", "thesis.txt")
        with open(thesis, "w") as f:
            f.write(THESIS)
        name = LOCK_FILE_NAME if planted != "folder" else INSTALLER_FOLDER_NAME
        plant = {"file": "import os, sys; os.close(os.open(sys.argv[1], os.O_CREAT | os.O_RDWR, 0o644))",
                 "link": "import os, sys; os.symlink(sys.argv[2], sys.argv[1])",
                 "folder": "import os, sys; os.mkdir(sys.argv[1], 0o755)"}[planted]
        other_user_does(plant, os.path.join(shared, name), thesis)
        stop = os.path.join(root, "stop")
        holder = other_user(HOLDER, os.path.join(shared, name), stop) if planted == "file" else None
        if holder:
            holder.stdout.readline()
        log = os.path.join(root, "run.log")
        run = install(installer, root, env=environment(root, XDG_CACHE_HOME=shared), log=log)
        open(stop, "w").close()
        if holder:
            holder.communicate(timeout=30)
        if planted == "folder":
            judge("another user's folder at the private folder's name", run, 3, "folderNotWritable",
                  os.path.join(shared, name))
        else:
            judge("another user's %s at the lock's old name in a shared caches folder" % planted, run, 0, "none")
        with open(thesis) as f:
            if f.read() != THESIS:
                problems.append("lock squat, %s: the thesis changed" % planted)

    # A 0644 lock file, in a private folder that was not private yet, that the other user holds.
    root = new_root(scratch, "squat-open")
    folder = os.path.join(root, "cache", INSTALLER_FOLDER_NAME)
    os.makedirs(folder, mode=0o755)
    os.chmod(folder, 0o755)
    lock = os.path.join(folder, LOCK_FILE_NAME)
    os.close(os.open(lock, os.O_CREAT | os.O_RDWR, 0o644))
    os.chmod(lock, 0o644)
    stop = os.path.join(root, "stop")
    holder = other_user(HOLDER, lock, stop)
    holder.stdout.readline()
    run = install(installer, root, log=os.path.join(root, "run.log"))
    open(stop, "w").close()
    holder.communicate(timeout=30)
    judge("a 0644 lock file that the other user holds", run, 0, "none")
    if mode_of(folder) != 0o700 or mode_of(lock) != 0o600:
        problems.append("lock squat: the private folder is %o and the lock %o" % (mode_of(folder), mode_of(lock)))

    # A victim who is not root: a caches folder the other user made first, and lock files it cannot open.
    for case in ("a caches folder the other user made first", "a lock file left by a run as root",
                 "a caches folder of root's", "a home that is not writable"):
        root = new_root(scratch, "squat-victim-%d" % len(rows), owner=VICTIM_USER)
        caches = os.path.join(root, "cache")
        env = environment(root)
        expected, at = (3, "folderNotWritable"), caches
        if case.startswith("a caches folder the other"):
            os.makedirs(caches, mode=0o777)
            os.chmod(caches, 0o777)
            os.chown(caches, OTHER_USER, OTHER_USER)
        elif case.startswith("a lock file"):
            os.makedirs(os.path.join(caches, INSTALLER_FOLDER_NAME), mode=0o700)
            os.chown(caches, VICTIM_USER, VICTIM_USER)
            os.chown(os.path.join(caches, INSTALLER_FOLDER_NAME), VICTIM_USER, VICTIM_USER)
            os.close(os.open(os.path.join(caches, INSTALLER_FOLDER_NAME, LOCK_FILE_NAME), os.O_CREAT | os.O_RDWR, 0o600))
            expected, at = (0, "none"), None
        elif case.startswith("a caches folder of root's"):
            # The folder that refuses is named, not the installer's folder that could not be made in it.
            os.makedirs(caches, mode=0o755)
        else:
            os.chown(os.path.join(root, "home"), 0, 0)
            env = environment(root, XDG_CACHE_HOME=None)
            at = os.path.join(root, "home")
        log = os.path.join(root, "tmp", "run.log")
        run = Run(installer, env, install_arguments(env["HOME"]), uid=VICTIM_USER, log=log).wait()
        judge(case, run, expected[0], expected[1], at)

        # Verification and removal take the same lock, and are told the same.
        for mode in (["/VERIFY"], ["/UNINSTALL", "/S"]) if expected[0] == 3 else ():
            arguments = mode + ["/VST3DIR=" + os.path.join(env["HOME"], VST3)]
            run = Run(installer, env, arguments, uid=VICTIM_USER, log=log).wait()
            judge("%s, %s" % (case, mode[0]), run, 3, "folderNotWritable", at)

    for row in rows:
        print("Lock squat: " + row + ".")
    return problems


def swapped_link(installer, scratch):
    """A folder of the previous bundle becomes a link to the victim's files between the removal's look at it
    and its open, as only a racing user could make happen otherwise."""
    root = new_root(scratch, "swapped")
    home = os.path.join(root, "home")
    private = os.path.join(home, "Private")
    for i in range(20):
        os.makedirs(os.path.join(private, "part%d" % (i % 3)), exist_ok=True)
        with open(os.path.join(private, "part%d" % (i % 3), "file%02d" % i), "w") as f:
            f.write("the victim's own %d\n" % i)
    first = install(installer, root)
    report = os.path.join(root, "swap.report")
    backup = os.path.join("<root>", "home", VST3, "Solar Canyon.vst3" + payload_items.BACKUP_MARKER + "<id>", "Contents")
    run = Run(installer, environment(root), install_arguments(home),
              shim={"FAULT_PATH": root, "FAULT_SWAP_AT": backup, "FAULT_SWAP_TARGET": private,
                    "FAULT_SWAP_REPORT": report}).wait()
    fired = os.path.exists(report) and open(report).read().startswith("swapped")
    left = sum(len(files) for _, _, files in os.walk(private))
    print("Swapped link before the commit's removal: the swap %s, exit %d, %d of the victim's 20 files left." % (
        "fired" if fired else "DID NOT FIRE", run.code, left))
    problems = [] if first.code == 0 and run.code == 0 else ["swapped link: exit codes %d, %d" % (first.code, run.code)]
    problems += [] if fired else ["swapped link: the swap did not fire"]
    problems += [] if left == 20 else ["swapped link: %d of the victim's files deleted" % (20 - left)]
    return problems


# The other user's watcher in shared plug-in folders: the moment an entry under one of the installer's names
# appears in one of them, it takes every name of that run's it can, both markers for every item in every
# folder it watches, each a folder holding a file of its own, before the run can make or rename anything
# there. Says "ready" once it watches, and prints what it took when told to stop.
NAME_TAKER = r"""
import ctypes, os, select, struct, sys
stop, items = sys.argv[1], [os.path.split(path) for path in sys.argv[2:]]
libc = ctypes.CDLL(None, use_errno=True)
IN_CREATE, IN_MOVED_TO, IN_NONBLOCK = 0x100, 0x80, 0o4000
fd = libc.inotify_init1(IN_NONBLOCK)
for folder in {folder for folder, _ in items}:
    libc.inotify_add_watch(fd, folder.encode(), IN_CREATE | IN_MOVED_TO)
taken, seen = [], set()
def take(identifier):
    for folder, item in items:
        for marker in (".new-", ".old-"):
            target = os.path.join(folder, item + marker + identifier)
            try:
                os.mkdir(target)
                with open(os.path.join(target, "theirs.txt"), "w") as f:
                    f.write("the other user's\n")
                taken.append(target)
            except OSError:
                pass
print("ready", flush=True)
while not os.path.exists(stop):
    if not select.select([fd], [], [], 0.05)[0]:
        continue
    data = os.read(fd, 65536)
    offset = 0
    while offset < len(data):
        _, _, _, length = struct.unpack_from("iIII", data, offset)
        name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
        offset += 16 + length
        identifier = name[-32:]
        if name[-37:-32] in (".new-", ".old-") and identifier not in seen:
            seen.add(identifier)
            take(identifier)
print("\n".join(taken))
"""


def name_race(installer, scratch, runs, removing):
    """Runs the reinstallation or the removal against the name taker, one fresh home a run, with the VST3
    folder and the Components folder shared (1777)."""
    problems, taken, ended = [], 0, []
    what = "removal" if removing else "reinstallation"

    for run_number in range(runs):
        root = new_root(scratch, "names-%s-%d" % (what, run_number))
        home = os.path.join(root, "home")
        vst3 = os.path.join(home, VST3)
        shared = [vst3, os.path.join(home, COMPONENTS)]
        for folder in shared:
            os.makedirs(folder)
            os.chmod(folder, 0o1777)
        first = install(installer, root)
        stop = os.path.join(root, "stop")
        items = [os.path.join(home, d) for d in payload_items.destinations(VST3)[:2]]
        taker = subprocess.Popen(as_user(NAME_TAKER_USER, [SYSTEM_PYTHON, "-c", NAME_TAKER, stop] + items),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        taker.stdout.readline()
        if removing:
            # A removal moves its items aside one right after another: the shim holds it before the Audio
            # Unit's move, so that the watcher, which has seen the bundle's, takes that name every time.
            run = Run(installer, environment(root), ["/UNINSTALL", "/S", "/VST3DIR=" + vst3],
                      shim={"FAULT_OPS": "rename", "FAULT_PATH": shared[1], "FAULT_STOP_AT": "1"})
            if wait_until_stopped(run.process):
                time.sleep(0.2)
                run.process.send_signal(signal.SIGCONT)
            run.wait()
        else:
            run = Run(installer, environment(root), install_arguments(home)).wait()
        open(stop, "w").close()
        theirs = [n for n in taker.communicate(timeout=60)[0].split("\n") if n]
        taken += len(theirs)
        ended.append(run.code)
        label = "name race, %s %d" % (what, run_number)

        if first.code != 0 or run.code != 0:
            problems.append("%s: exit %d then %d (%s)" % (label, first.code, run.code, run.stderr.strip()[:120]))
        if not theirs:
            problems.append(label + ": the watcher took no name")
        for path in theirs:
            held = os.path.join(path, "theirs.txt")
            if not os.path.isfile(held) or os.lstat(path).st_uid != NAME_TAKER_USER \
                    or open(held).read() != "the other user's\n":
                problems.append("%s: the watcher's %s was touched" % (label, os.path.basename(path)))
        ours = [n for folder in shared for n in os.listdir(folder)
                if os.lstat(os.path.join(folder, n)).st_uid != NAME_TAKER_USER
                and (payload_items.STAGED_MARKER in n or payload_items.BACKUP_MARKER in n)]
        if ours:
            problems.append("%s: left %s" % (label, ours[0]))
        if removing:
            left = [d for d in payload_items.destinations(VST3) if os.path.lexists(os.path.join(home, d))]
            if left:
                problems.append("%s: %s still there" % (label, left[0]))
        else:
            problems += ["%s: %s" % (label, p) for p in check_payload_installed(installer, snapshot(home))]
        shutil.rmtree(root, ignore_errors=True)

    print("Name race against %ss in sticky shared VST3 and Components folders: %d runs, %d names taken by another "
          "user, exit codes %s, %s." % (what, runs, taken, sorted(set(ended)),
                                        "every entry of the other user's untouched" if not problems else "NOT HELD"))
    return problems


PLANT_LINKS = r"""
import os, sys
home, roots = sys.argv[1:3]
components = os.path.join(home, "Library/Audio/Plug-Ins")
os.makedirs(components)
os.symlink(os.path.join(roots, "Components"), os.path.join(components, "Components"))
os.symlink(os.path.join(roots, "cache"), os.path.join(home, ".cache"))
"""


def root_with_users_home(installer, scratch):
    root = new_root(scratch, "root-home", owner=VICTIM_USER)
    home = os.path.join(root, "home")
    roots = os.path.join(root, "roots")
    os.makedirs(os.path.join(roots, "Components", "Solar Canyon.component", "Contents"))
    os.makedirs(os.path.join(roots, "cache"))
    with open(os.path.join(roots, "Components", "Solar Canyon.component", "Contents", "Info.plist"), "w") as f:
        f.write("root's own\n")
    subprocess.run(as_user(VICTIM_USER, [SYSTEM_PYTHON, "-c", PLANT_LINKS, home, roots]), check=True)
    before_home, before_roots = snapshot(home), snapshot(roots)
    problems, codes = [], []

    for mode in (["/S", "/ACCEPTLICENSE"], ["/VERIFY"], ["/UNINSTALL", "/S"]):
        log = os.path.join(scratch, "root-run.log")
        env = {"HOME": home, "TMPDIR": os.path.join(root, "tmp", "roots")}
        run = Run(installer, env, mode + ["/VST3DIR=" + os.path.join(home, VST3)], log=log).wait()
        codes.append(run.code)
        if run.code != 3 or run.last_line() != "result: 3 notYourHome" or "belongs to another user" not in run.stderr \
                or run.took > 3:
            problems.append("root with the user's HOME, %s: exit %d, %r, %r" % (mode[0], run.code, run.last_line(),
                                                                              run.stderr.strip()[:100]))
        os.remove(log)

    owned_by_root = [p for p, _, names in os.walk(home) for p in [p] + [os.path.join(p, n) for n in names]
                     if os.lstat(p).st_uid == 0]
    if snapshot(home) != before_home or owned_by_root:
        problems.append("root's run changed the user's home: %s" % (owned_by_root[:3] or "entries differ"))
    if snapshot(roots) != before_roots:
        problems.append("root's run changed root's own files")

    # The user's own run, once it has taken its links away, finds nothing of root's in the way.
    subprocess.run(as_user(VICTIM_USER, ["rm", os.path.join(home, ".cache"),
                                         os.path.join(home, "Library/Audio/Plug-Ins/Components")]), check=True)
    own = Run(installer, {"HOME": home, "TMPDIR": os.path.join(root, "tmp")}, install_arguments(home),
              uid=VICTIM_USER).wait()
    if own.code != 0:
        problems.append("the user's own run after root's exited %d: %s" % (own.code, own.stderr.strip()[:120]))
    problems += ["the user's own run: " + p for p in check_payload_installed(installer, snapshot(home))]
    print("Root with a user's HOME: install, verify and remove exit %s, the home %s, root's files %s; the user's own "
          "run exits %d." % (codes, "as it was" if not any("home" in p for p in problems) else "CHANGED",
                             "as they were" if snapshot(roots) == before_roots else "CHANGED", own.code))
    return problems


def main():
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    scratch = tempfile.mkdtemp(prefix="installer-neighbours-")
    os.chmod(scratch, 0o755)

    try:
        problems = log_links(installer, scratch)
        problems += injection(installer, scratch, runs, None)
        problems += injection(installer, scratch, max(3, runs // 3), 0)
        problems += held_extraction(installer, scratch, runs)
        problems += unlisted_entry(installer, scratch)
        problems += lock_squats(installer, scratch)
        problems += swapped_link(installer, scratch)
        problems += root_with_users_home(installer, scratch)
        problems += name_race(installer, scratch, runs, removing=False)
        problems += name_race(installer, scratch, runs, removing=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for problem in problems[:16]:
        print("NOT HELD: " + problem)
    print("Hostile neighbours: %d problems." % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
