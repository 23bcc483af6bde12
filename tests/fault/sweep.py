"""The fault sweep: counts the file-system calls of one silent installation over an older one, then
reruns it once for each chosen call with that call failing, and checks what every run left behind, and
that a run that failed gives the reason its error number calls for (REASONS). The error numbers tried are
FAULT_SWEEP_ERRNOS (comma-separated names), taken in turn from one point to the next, or every one at every
point with FAULT_SWEEP_EVERY_ERRNO=1; the errno shim puts each in place of the fault shim's own.

Usage: sweep.py INSTALLER SHIM ARCHIVE [BUDGET]
"""

import collections
import os
import shutil
import subprocess
import sys
import time

from installruns import (IGNORED_STEPS, LOCK_FILE_NAME, VST3_FOLDER, choose_points, counted_installation, installer_command,
                         judge, print_table, read_log, read_report, run_environment, run_parallel, start_runs)

# The reason each error number calls for, wherever it comes from: the scratch disk has bytes and entries
# free, so a full disk that the system reports is one with no room for more files.
REASONS = {
    "EIO": "driveFailed", "ENXIO": "driveFailed", "ENODEV": "driveFailed", "ENOTCONN": "driveFailed",
    "ESTALE": "driveFailed", "ETIMEDOUT": "driveFailed", "ENOMEDIUM": "driveFailed",
    "ENOSPC": "noRoomForFiles", "EDQUOT": "noRoomForFiles",
    "EACCES": "folderNotWritable", "EPERM": "folderNotWritable", "EROFS": "folderNotWritable",
}

DEFAULT_ERRNOS = "EIO,ENOSPC,EACCES,EROFS,ENOTCONN,ESTALE,EDQUOT,ENXIO"


def expected_reason(call, errno_name):
    """The reason a run that failed at this call with this error number must give."""
    if call.op == "lock" and LOCK_FILE_NAME in call.path:
        # The installation's lock that cannot be taken is tried again until the wait is over.
        return "anotherInstallationRunning"
    return REASONS.get(errno_name, "unexpected")


def reason_of(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    return lines[-1].split(" ", 2)[-1] if lines and lines[-1].startswith("result: ") else None


class Trial:
    def __init__(self, call, code, problems, errno_name="EIO", reason=None):
        self.call = call
        self.code = code
        self.problems = problems
        self.errno_name = errno_name
        self.reason = reason

    @property
    def held(self):
        return not self.problems


def reason_for_success(call):
    if call.step == "commit: flush the folders":
        return "the new items were on the disk already; a power cut could at worst bring back a backup"
    if call.step in IGNORED_STEPS:
        return "the result of this step is ignored, and a second pass removed what the failure left"
    if call.op == "read" and call.last_at_site:
        return "it was the read that finds the end of the file, after every byte had been copied"
    if call.step == "lock the installation":
        return "the lock is tried again until it is had or the wait is over"
    if call.step == "commit: update the journal":
        return "the record on the disk is the commit; the journal's later steps only spare the next run some work"
    if call.step == "space check: tell whether copies share blocks":
        return "copies that cannot be told to share blocks are counted in full, and the extraction folder goes as a whole"
    if call.path.endswith("/Contents/Info.plist") and call.step.startswith("unpack"):
        return "the installed version is read only to keep a newer one; one that cannot be read counts as unknown"
    return None


def main():
    started = time.monotonic()
    installer, budget, jobs, scratch = start_runs(1000)

    try:
        # The counting run also gives the installation every faulty run is measured against.
        reference = counted_installation(installer, scratch)

        if reference is None:
            return 1

        template, before, counting, payload, calls = reference
        shutil.rmtree(counting)

        points, choice = choose_points(calls, counting, budget)
        print("Counted %d file-system calls in one installation over an older one (%s)."
              % (len(calls), ", ".join("%s %d" % kv for kv in sorted(collections.Counter(c.op for c in calls).items()))))
        print("Fault points: %s." % choice)
        print("Trying %d points on %d parallel jobs." % (len(points), jobs))

        errno_names = os.environ.get("FAULT_SWEEP_ERRNOS", DEFAULT_ERRNOS).split(",")
        errno_shim = os.path.join(os.path.dirname(installer.shim), "errno_shim.so")
        logs = os.path.join(scratch.folder, "logs")
        os.makedirs(logs)

        if os.environ.get("FAULT_SWEEP_EVERY_ERRNO") == "1":
            pairs = [(call, name) for call in points for name in errno_names]
        else:
            pairs = [(call, errno_names[i % len(errno_names)]) for i, call in enumerate(points)]

        def run_with_errno(root, call, errno_name, report, log):
            env = {n: v for n, v in os.environ.items() if not n.startswith("FAULT_")}
            env.update(run_environment(root))
            env.update({"LD_PRELOAD": errno_shim + " " + installer.shim, "FAULT_PATH": root, "FAULT_ERRNO": errno_name,
                        "FAULT_AT": call.point(counting), "FAULT_REPORT": report})
            command, env = installer_command(root, [installer.executable, "/S", "/ACCEPTLICENSE",
                                                    "/VST3DIR=" + os.path.join(root, "home", VST3_FOLDER), "/LOG=" + log], env)
            process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return process.wait(300)

        def trial(pair):
            call, errno_name = pair
            root = scratch.new_root(template)
            report = os.path.join(scratch.folder, os.path.basename(root) + ".report")
            log = os.path.join(logs, os.path.basename(root) + ".log")
            code = run_with_errno(root, call, errno_name, report, log)
            hit = read_report(report)
            reason = reason_of(log)
            problems = []

            if code == 3 and reason != expected_reason(call, errno_name):
                problems.append("%s gave %s, expected %s" % (errno_name, reason, expected_reason(call, errno_name)))

            if not hit or hit[0].key(root) != call.key(counting):
                problems.append("the fault fell on %s instead" % (hit[0].key(root) if hit else "no call"))

            problems += judge(root, code, before, payload)

            if call.step in IGNORED_STEPS and code != 0:
                problems.append("a failure after the commit turned the result into %d" % code)
            if code == 0 and reason_for_success(call) is None:
                problems.append("the run succeeded, and nothing explains why")

            shutil.rmtree(root, ignore_errors=True)
            return Trial(call, code, problems, errno_name, reason)

        trials = run_parallel(trial, pairs, jobs)
    finally:
        scratch.remove()

    def tally(key):
        counted = collections.Counter(key(c) for c in calls)
        tried = collections.Counter(key(t.call) for t in trials)
        held = collections.Counter(key(t.call) for t in trials if t.held)
        codes = collections.defaultdict(collections.Counter)
        for t in trials:
            codes[key(t.call)][t.code] += 1
        return [[k, counted[k], tried[k], held[k], codes[k][3], codes[k][0]] for k in counted]

    columns = ["", "counted", "tried", "held", "exit 3", "exit 0"]
    order = {c.step: c.number for c in reversed(calls)}
    print_table("By operation:", sorted(tally(lambda c: c.op)), columns)
    print_table("By step:", sorted(tally(lambda c: c.step), key=lambda r: order[r[0]]), columns)

    sites = {(c.op, c.site) for c in calls}
    covered = {(t.call.op, t.call.site) for t in trials}
    print("Call sites: %d distinct, %d tried." % (len(sites), len(sites & covered)))

    failures = [t for t in trials if not t.held]

    # A run that succeeds although a call failed has lost nothing (judge saw to that); each such success
    # is listed with the reason it is right.
    absorbed = collections.Counter()
    for t in trials:
        if t.code == 0 and t.held:
            absorbed[(t.call.step, t.call.op, reason_for_success(t.call))] += 1

    for (step, op, reason), count in sorted(absorbed.items()):
        print("  exit 0 with the payload in place after %d failed %s calls in %s: %s" % (count, op, step, reason))

    reasons = collections.Counter((t.errno_name, t.reason) for t in trials if t.code == 3)
    print_table("Reasons by error number:", sorted([e, r, n] for (e, r), n in reasons.items()),
                ["", "reason", "runs"])

    for t in failures[:25]:
        print("NOT HELD: call %d, %s in %s on %s with %s: exit %d; %s"
              % (t.call.number, t.call.op, t.call.step, t.call.path, t.errno_name, t.code, "; ".join(t.problems)))

    held = len(trials) - len(failures)
    print("Fault sweep: %d calls counted, %d fault points tried, %d held (%.0f s)."
          % (len(calls), len(trials), held, time.monotonic() - started))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
