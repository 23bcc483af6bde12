"""A flush that fails on whichever thread runs it: the staged copies are flushed several at once, and the
fault is put on the flush of one chosen file, which lands on another thread from run to run. Every run must
give the same reason, naming the folder of that file's destination, with the error number the failing call
took (through the errno shim), and no figure.

Usage: flush_threads.py INSTALLER SHIM ARCHIVE
"""

import os
import re
import shutil
import subprocess
import sys

import payload_items
from installruns import Installer, Scratch, VST3_FOLDER, make_older_installation, read_report, run_environment

RUNS_PER_FILE = 10
STAGED = {
    "VST3/Solar Canyon.vst3/": "Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3.new-<id>/Solar Canyon.vst3/",
    "AU/Solar Canyon.component/": "Library/Audio/Plug-Ins/Components/Solar Canyon.component.new-<id>/Solar Canyon.component/",
}
REASONS = {"ENOSPC": "noRoomForFiles", "EIO": "driveFailed", "ESTALE": "driveFailed", "EROFS": "folderNotWritable"}


def outcome_line(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    outcome = [l for l in lines if " outcome: " in l]
    told = outcome[-1].split(" outcome: ", 1)[1] if outcome else None
    # The name of the failed step, in brackets after the reason, is not what this proof looks at.
    return (re.sub(r"^(\w+) \(\w+\) at ", r"\1 at ", told) if told else None), (lines[-1] if lines else None)


def main():
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    errno_shim = os.path.join(os.path.dirname(installer.shim), "errno_shim.so")
    scratch = Scratch(4, 6 * os.path.getsize(installer.archive))
    files = [f["path"] for f in installer.manifest_files()]
    chosen = [p for p in files if p.startswith("VST3/")][:3] + [p for p in files if p.startswith("AU/")][-2:]
    failures = 0
    runs = 0

    try:
        for path in chosen:
            prefix = next(p for p in STAGED if path.startswith(p))
            staged = "<root>/home/" + STAGED[prefix] + path[len(prefix):]
            destination_folder = os.path.dirname(os.path.dirname(STAGED[prefix].rstrip("/")))

            for errno_name, reason in REASONS.items():
                seen = set()
                for run in range(RUNS_PER_FILE if errno_name == "ENOSPC" else 3):
                    root = scratch.new_root()
                    make_older_installation(os.path.join(root, "home"))
                    os.makedirs(os.path.join(root, "tmp"), exist_ok=True)
                    report = root + ".report"
                    log = root + ".log"
                    env = {n: v for n, v in os.environ.items() if not n.startswith("FAULT_")}
                    env.update(run_environment(root))
                    env.update({"LD_PRELOAD": errno_shim + " " + installer.shim, "FAULT_PATH": root,
                                "FAULT_ERRNO": errno_name, "FAULT_OPS": "flush",
                                "FAULT_AT": "1\tflush\t" + staged, "FAULT_REPORT": report})
                    code = subprocess.run([installer.executable, "/S", "/ACCEPTLICENSE",
                                           "/VST3DIR=" + os.path.join(root, "home", VST3_FOLDER), "/LOG=" + log],
                                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
                    outcome, last = outcome_line(log)
                    made = bool(read_report(report))
                    expected = '%s at "%s"' % (reason, os.path.join(root, "home", destination_folder))
                    runs += 1
                    if code != 3 or not made or outcome != expected or last != "result: 3 " + reason:
                        failures += 1
                        print("NOT HELD: %s on the flush of %s: exit %d, fault made %s, %r, %r; expected %r"
                              % (errno_name, path, code, made, outcome, last, expected))
                    seen.add((code, outcome.replace(root, "<root>") if outcome else None))
                    shutil.rmtree(root, ignore_errors=True)
                print("%-8s on the flush of %-50s %s" % (errno_name, path, " | ".join(sorted("%d %s" % s for s in seen))))
    finally:
        scratch.remove()

    print("Flush on every thread: %d runs, %d not held." % (runs, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
