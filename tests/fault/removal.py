"""/UNINSTALL /S on its main paths, each in a throwaway home of its own: after an installation, with the
user's files around the items, with nothing installed, with an item that is a symbolic link, with what
an interrupted installation left, with another VST3 folder, and refused or failing runs that change
nothing.

Usage: removal.py INSTALLER SHIM ARCHIVE
"""

import fcntl
import os
import shutil
import signal
import sys
import time

from installruns import (COMPONENTS_FOLDER, DOCUMENTS_FOLDER, VST3_FOLDER, WORK_FOLDER_PREFIX, Installer, Scratch,
                         describe_difference, faults_not_made, lock_file, snapshot, wait_until_waiting_for_lock,
                         waiting_log, write_file)
from maintenance import UNINSTALL, VERIFY, installed_template, item_paths, judge_removal, run_mode, start_mode

RUN_ID = "0123456789abcdef0123456789abcdef"


def fresh_installation(installer, scratch):
    root = scratch.new_root()
    return root if installer.run(root) == 0 else None


def unchanged(root, code, before, expected_code):
    problems = [] if code == expected_code else ["exit code %d, expected %d" % (code, expected_code)]
    difference = describe_difference(before, snapshot(os.path.join(root, "home")))
    return problems + (["the home changed: " + difference] if difference else [])


def gone(root, code, before):
    """Every item gone, everything else as it was, and the vendor's folders gone when nothing is left in them."""
    return judge_removal(root, code, before)


def main():
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    scratch = Scratch(1, 6 * os.path.getsize(installer.archive))
    results = []

    def check(name, problems):
        results.append(not problems)
        print("%-60s %s" % (name, "held" if not problems else "NOT HELD: " + "; ".join(problems)))

    try:
        template = installed_template(installer, scratch)
        if template is None:
            return 1

        # Over an older installation, with the user's files in the documents' folder and beside the items.
        root = scratch.new_root(template)
        before = snapshot(os.path.join(root, "home"))
        code, output = run_mode(installer, root, UNINSTALL)
        check("after an installation, with the user's files around", gone(root, code, before)
              + ([] if os.path.isdir(os.path.join(root, "home", DOCUMENTS_FOLDER)) else ["the user's presets went"]))

        code, output = run_mode(installer, root, VERIFY)
        expected = "".join("missing %s\n" % p for p in item_paths(os.path.join(root, "home")))
        check("then /VERIFY finds every item missing", [] if (code, output) == (1, expected)
              else ["exit %d, printed %r" % (code, output)])

        code, _ = run_mode(installer, root, UNINSTALL)
        check("then a second removal", unchanged(root, code, snapshot(os.path.join(root, "home")), 0))

        # A fresh installation: the vendor's folders go with it, the plug-in folders stay.
        root = fresh_installation(installer, scratch)
        home = os.path.join(root, "home")
        code, _ = run_mode(installer, root, UNINSTALL)
        left = sorted(os.path.relpath(os.path.join(p, n), home) for p, ds, fs in os.walk(home) for n in ds + fs)
        expected_left = sorted(["Library", "Library/Application Support", "Library/Audio", "Library/Audio/Plug-Ins",
                                COMPONENTS_FOLDER, VST3_FOLDER])
        check("after a first installation: the empty vendor's folders go",
              ([] if code == 0 else ["exit code %d" % code]) + ([] if left == expected_left else ["left %s" % left]))

        # Another product of the vendor keeps the vendor's folder.
        root = fresh_installation(installer, scratch)
        home = os.path.join(root, "home")
        write_file(os.path.join(home, os.path.dirname(DOCUMENTS_FOLDER), "OTHER/readme.txt"), "another product\n")
        code, _ = run_mode(installer, root, UNINSTALL)
        check("another product of the vendor keeps its folder",
              ([] if code == 0 else ["exit code %d" % code])
              + ([] if not os.path.exists(os.path.join(home, DOCUMENTS_FOLDER)) else ["SOLAR CANYON stayed"])
              + ([] if os.path.exists(os.path.join(home, os.path.dirname(DOCUMENTS_FOLDER), "OTHER/readme.txt"))
                 else ["the other product's file went"]))

        # Nothing installed, and the refused and failing runs: nothing changes.
        root = scratch.new_root()
        code, _ = run_mode(installer, root, UNINSTALL)
        check("nothing installed", unchanged(root, code, {}, 0))

        for name, arguments, environment, expected_code in [
                ("/UNINSTALL without /S", ["/UNINSTALL"], None, 2),
                ("/UNINSTALL /S with a relative VST3 folder", UNINSTALL + ["/VST3DIR=relative"], None, 2),
                ("the third item cannot be moved aside", UNINSTALL,
                 {"FAULT_OPS": "rename", "FAULT_AT": "3"}, 3),
                ("the folders cannot be flushed once the items are aside", UNINSTALL,
                 {"FAULT_OPS": "flush", "FAULT_AT": "1"}, 3),
                ("the VST3 folder cannot be flushed once the bundle is aside", UNINSTALL,
                 {"FAULT_OPS": "flush", "FAULT_AT": "1\tflush\t<root>/home/%s\t" % VST3_FOLDER}, 3)]:
            root = scratch.new_root(template)
            before = snapshot(os.path.join(root, "home"))
            code, _ = run_mode(installer, root, arguments, environment)
            check(name, unchanged(root, code, before, expected_code) + faults_not_made(root, environment))

        # An item that is a link: the link goes, what it points to stays.
        root = scratch.new_root(template)
        home = os.path.join(root, "home")
        bundle = os.path.join(home, VST3_FOLDER, "Solar Canyon.vst3")
        build = os.path.join(root, "My Build/Solar Canyon.vst3")
        shutil.move(bundle, build)
        os.symlink(build, bundle)
        linked_before = snapshot(os.path.dirname(build))
        before = snapshot(home)
        code, _ = run_mode(installer, root, UNINSTALL)
        check("an item that is a symbolic link", gone(root, code, before)
              + ([] if snapshot(os.path.dirname(build)) == linked_before else ["what the link points to changed"]))

        # Entries that only look like what an interrupted installation leaves (a staged copy, a backup, an
        # extraction folder): no journal names them, so they are not the installer's, and they stay.
        root = scratch.new_root(template)
        home = os.path.join(root, "home")
        component = os.path.join(home, COMPONENTS_FOLDER, "Solar Canyon.component")
        shutil.copytree(component, component + ".new-" + RUN_ID, symlinks=True)
        shutil.copytree(component, component + ".old-" + RUN_ID, symlinks=True)
        look_alike_work_folder = os.path.join(root, "tmp", WORK_FOLDER_PREFIX + RUN_ID)
        os.makedirs(os.path.join(look_alike_work_folder, "VST3"))
        before = snapshot(home)
        code, _ = run_mode(installer, root, UNINSTALL)
        left = os.listdir(os.path.join(root, "tmp"))
        shutil.rmtree(look_alike_work_folder)
        check("entries that only look like an interrupted run's", gone(root, code, before)
              + ([] if left == [WORK_FOLDER_PREFIX + RUN_ID] else ["the temporary folder holds %s" % left]))

        # Another VST3 folder: only the bundle there goes with /VST3DIR=; without, the default one.
        root = scratch.new_root(template)
        home = os.path.join(root, "home")
        elsewhere = os.path.join(root, "Other VST3")
        os.makedirs(elsewhere)
        shutil.copytree(os.path.join(home, VST3_FOLDER, "Solar Canyon.vst3"),
                        os.path.join(elsewhere, "Solar Canyon.vst3"), symlinks=True)
        before = snapshot(home)
        code, _ = run_mode(installer, root, UNINSTALL + ["/VST3DIR=" + elsewhere])
        problems = [] if code == 0 else ["exit code %d" % code]
        if os.path.lexists(os.path.join(elsewhere, "Solar Canyon.vst3")):
            problems.append("the bundle in the VST3 folder named stayed")
        if not os.path.isdir(os.path.join(home, VST3_FOLDER, "Solar Canyon.vst3")):
            problems.append("the bundle in the default VST3 folder went")
        check("another VST3 folder", problems)

        # A removal waiting for another run's lock ends at once on SIGTERM, having removed nothing.
        root = scratch.new_root(template)
        before = snapshot(os.path.join(root, "home"))
        lock = os.open(lock_file(root), os.O_RDWR)
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            process = start_mode(installer, root, UNINSTALL, waiting_log(root))
            waiting = wait_until_waiting_for_lock(process, root)
            process.send_signal(signal.SIGTERM)
            signalled = time.monotonic()
            code = process.wait(timeout=60)
            waited = time.monotonic() - signalled
        finally:
            os.close(lock)
        check("waiting for the lock, sent SIGTERM", unchanged(root, code, before, 3)
              + ([] if waiting else ["the removal never waited for the lock"])
              + ([] if waited < 5 else ["it waited %.1f s after the signal" % waited]))
    finally:
        scratch.remove()

    print("Removal: %d cases, %d held." % (len(results), sum(results)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
