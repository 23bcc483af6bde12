"""What the next run makes of a crash copy: the copy of a file system image is mounted, in a mount namespace
of its own, exactly where the crashed run's file system was, so that every absolute path its journal and
record name is where it was; a run of the installer in one of its modes then finishes what the journal
left, and the home, the record and the journals are looked at.

Run by crash_states.recover (through unshare), or on its own:

  recovered_copy.py IMAGE MOUNT_POINT ROOT INSTALLER ARGUMENT...

prints one JSON object: the mode's exit code, the entries of ROOT/home as installruns.snapshot gives them,
the record's text (null without one), the names of the journals left and the run's log.
"""

import json
import os
import subprocess
import sys
import time

from installruns import (ALL_USERS, INSTALLER_FOLDER_NAME, JOURNALS_FOLDER_NAME, MACHINE_INSTALLER_FOLDER,
                         installer_command, run_environment, snapshot)

HERE = os.path.dirname(os.path.abspath(__file__))


def installer_folder(root, kind):
    """The folder of the installer's own that holds the record and the journals ("state") or the lock ("cache"): for
    every user, one folder below the run's home/Library."""
    return os.path.join(root, "home", MACHINE_INSTALLER_FOLDER) if ALL_USERS else os.path.join(root, kind, INSTALLER_FOLDER_NAME)


def record_file(root):
    return os.path.join(installer_folder(root, "state"), "record.json")


def journals_folder(root):
    return os.path.join(installer_folder(root, "state"), JOURNALS_FOLDER_NAME)


def recover(image, mount_point, root, installer, arguments):
    """Runs the installer with the arguments on the copy; returns the exit code, the home's entries, the
    record's text or None, the journals left and the run's log; or raises RuntimeError when the copy
    cannot be mounted."""
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                             os.path.join(HERE, "recovered_copy.py"), image, mount_point, root, installer] + arguments,
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("the copy could not be recovered: " + (result.stderr.strip().splitlines() or ["?"])[-1])

    found = json.loads(result.stdout)
    entries = {path: tuple(entry) for path, entry in found["entries"].items()}
    return found["code"], entries, found["record"], found["journals"], found["log"]


def attach(image):
    """A loop device of its own for the copy, which may write: mount -o loop would take up again the
    read-only one that looking at the copy left, while it lets go."""
    return subprocess.run(["losetup", "--find", "--show", image], check=True, capture_output=True, text=True).stdout.strip()


def mount(device, mount_point):
    """Mounts the copy; btrfs refuses a second device with the same identity until the one before has let
    go of it, which may take a moment."""
    for attempt in range(40):
        if subprocess.run(["mount", device, mount_point], capture_output=True).returncode == 0:
            return
        time.sleep(0.25)
    subprocess.run(["mount", device, mount_point], check=True, capture_output=True)


def main(image, mount_point, root, installer, *arguments):
    device = attach(image)
    try:
        mount(device, mount_point)
        try:
            print(json.dumps(recovered(root, installer, arguments)))
        finally:
            subprocess.run(["umount", mount_point], capture_output=True)
    finally:
        subprocess.run(["losetup", "--detach", device], capture_output=True)


def recovered(root, installer, arguments):
    env = {n: v for n, v in os.environ.items() if not n.startswith("FAULT_") and n != "LD_PRELOAD"}
    env.update(run_environment(root))
    log = os.path.join(root, "recovery.log")
    command, env = installer_command(root, [installer] + list(arguments) + ["/LOG=" + log], env)
    run = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=240)
    record = None
    if os.path.exists(record_file(root)):
        with open(record_file(root), encoding="utf-8") as f:
            record = f.read()
    journals = sorted(os.listdir(journals_folder(root))) if os.path.isdir(journals_folder(root)) else []
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            log_text = f.read()
    except FileNotFoundError:
        log_text = "no log; exit code %d; %s" % (run.returncode, run.stderr.strip())
    return {"code": run.returncode, "entries": snapshot(os.path.join(root, "home")), "record": record,
            "journals": journals, "log": log_text}


if __name__ == "__main__":
    main(*sys.argv[1:])
