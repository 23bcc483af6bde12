"""The fault sweep: counts the file-system calls of one silent installation over an older one, then
reruns it once for each chosen call with that call failing, and checks what every run left behind.

Usage: sweep.py INSTALLER SHIM ARCHIVE [BUDGET]
"""

import collections
import os
import shutil
import sys
import time

from installruns import (IGNORED_STEPS, choose_points, counted_installation, judge, print_table, read_log,
                         read_report, run_parallel, start_runs)


class Trial:
    def __init__(self, call, code, problems):
        self.call = call
        self.code = code
        self.problems = problems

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

        def trial(call):
            root = scratch.new_root(template)
            report = os.path.join(scratch.folder, os.path.basename(root) + ".report")
            code = installer.run(root, {"FAULT_AT": call.point(counting), "FAULT_REPORT": report})
            hit = read_report(report)
            problems = []

            if not hit or hit[0].key(root) != call.key(counting):
                problems.append("the fault fell on %s instead" % (hit[0].key(root) if hit else "no call"))

            problems += judge(root, code, before, payload)

            if call.step in IGNORED_STEPS and code != 0:
                problems.append("a failure after the commit turned the result into %d" % code)
            if code == 0 and reason_for_success(call) is None:
                problems.append("the run succeeded, and nothing explains why")

            shutil.rmtree(root, ignore_errors=True)
            return Trial(call, code, problems)

        trials = run_parallel(trial, points, jobs)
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

    for t in failures[:25]:
        print("NOT HELD: call %d, %s in %s on %s: exit %d; %s"
              % (t.call.number, t.call.op, t.call.step, t.call.path, t.code, "; ".join(t.problems)))

    held = len(trials) - len(failures)
    print("Fault sweep: %d calls counted, %d fault points tried, %d held (%.0f s)."
          % (len(calls), len(trials), held, time.monotonic() - started))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
