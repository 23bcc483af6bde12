"""Termination signals during an installation: a silent installation over an older one is stopped at
chosen file-system calls over its run (through the fault shim, before the call is made) and over the
rollback that a failed verification starts; SIGTERM, SIGHUP or SIGINT is sent while it stands still, and
it is let go on.

Each run must end cleanly: exit 3 with every item as it was, or 0 with every item new and executable
when the signal came once the installation had committed; nothing left in the temporary folder or beside
the items, the user's files around them untouched.

Usage: signals.py INSTALLER SHIM ARCHIVE [BUDGET]
"""

import collections
import os
import shutil
import signal
import sys
import time

import payload_items
from installruns import (DESTINATIONS, WORK_FOLDER_PREFIX, choose_points, counted_installation, is_carrying, is_item_parent,
                         failed_verification_run, faults_made, faults_not_made, judge, print_table, read_log,
                         run_parallel, start_runs, wait_until_stopped)

SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]

# Steps at which the installation has committed: a signal then lets it finish.
COMMITTED_STEPS = ("commit", "cleanup")


def run_with_signal(installer, root, environment, signal_number, log, report):
    """Runs the installer until the shim stops it, sends the signal, lets it go on and returns its exit
    code, or None when it never stopped."""
    process = installer.start(root, dict(environment, FAULT_LOG=log, FAULT_REPORT=report))

    if not wait_until_stopped(process):
        process.kill()
        process.wait()
        return None

    process.send_signal(signal_number)
    process.send_signal(signal.SIGCONT)
    return process.wait(timeout=120)


def staged_item(call, begun=None):
    """The item whose staging a call belongs to: the reading of its extracted copy or the writing of its
    staged one, or the opening of the folder that holds its extracted copy, which begins its staging
    (the first item there not begun already); None for any other call."""
    for item, destination in zip(payload_items.ITEMS, DESTINATIONS):
        if destination + payload_items.STAGED_MARKER in call.path and call.op in ("mkdir", "open_write"):
            return destination
        if WORK_FOLDER_PREFIX in call.path and "/" + item.payload_path in call.path and call.op == "open_read":
            return destination
    for item, destination in zip(payload_items.ITEMS, DESTINATIONS if begun is not None else []):
        opens_parent = (is_item_parent(call.path) and call.path.endswith("/" + os.path.dirname(item.payload_path))
                        or call.path.endswith("/home/" + os.path.dirname(destination)))
        if call.op == "open_read" and opens_parent and destination not in begun:
            return destination
    return None


def is_installed_file(path):
    return any(path.endswith("/home/" + d) or "/home/" + d + "/" in path for d in DESTINATIONS)


def staging_sites(calls):
    """The call sites that only staging reaches in a complete run, each with its operation. A call is told
    to be staging's by the code that made it, not by where it falls among the calls: the extraction
    folder's removal, say, opens the same folders in the order the file system lists them."""
    staging = {(c.op, c.site) for c in calls if c.step.startswith("stage")}
    return staging - {(c.op, c.site) for c in calls if not c.step.startswith("stage")}


def steps_after_the_signal(step, calls, stop, sites):
    """Problems when a run that was signalled before verifying began another step: it may finish the
    step it is in (taking the lock, extracting, staging one item, or swapping one), but must then roll
    back. stop is the call the shim stopped at; sites are staging's, as staging_sites finds them."""
    before = [c for c in calls if c.number < stop.number]
    after = [c for c in calls if c.number > stop.number]
    extracted = [c for c in after if c.op == "open_write" and WORK_FOLDER_PREFIX in c.path]
    problems = ["extracted the payload after the signal"] if step.startswith(("lock", "create")) and extracted else []
    staged = lambda chosen, begun=None: {staged_item(c, begun) for c in chosen if (c.op, c.site) in sites} - {None}

    before_stop = staged(before)
    begun = before_stop | staged([stop], before_stop)
    # A stop on the way to a destination's folder, opened from the root, is in the staging of the next item.
    if step.startswith("stage") and stop.op == "open_read" and WORK_FOLDER_PREFIX not in stop.path \
            and payload_items.STAGED_MARKER not in stop.path:
        begun |= set([d for d in DESTINATIONS if d not in before_stop][:1])
    problems += ["staged %s after the signal" % d.split("/")[-1] for d in sorted(staged(after) - begun)]
    aside = [c for c in after if c.op == "rename" and payload_items.BACKUP_MARKER in c.second]
    # Reading the user's entries to carry them is staging's, which the writes of staged copies above tell.
    checked = [c for c in after if c.op == "open_read" and is_installed_file(c.path) and not is_carrying(c.path)]
    return (problems + ["moved %s aside after the signal" % c.path.split("/")[-1] for c in aside[:1]]
            + ["checked the installed %s after the signal" % c.path.split("/")[-1] for c in checked[:1]])


def stopped_call(log, report, root, point):
    """The call the shim stopped the run at, as its log names it, and what is wrong when that is not the
    chosen point."""
    stops = faults_made(report, "stopped")
    calls = read_log(log, root)
    stop = next((c for c in calls if stops and c.number == stops[0].number), None)

    if stop is None or stop.point(root) != point:
        return stop, ["the stop fell on %s instead" % (stop.point(root).replace("\t", " ") if stop else "no call")]

    return stop, []


def main():
    started = time.monotonic()
    installer, budget, jobs, scratch = start_runs(300)

    try:
        reference = counted_installation(installer, scratch)

        if reference is None:
            return 1

        template, before, counting, payload, calls = reference
        points, choice = choose_points(calls, counting, budget)
        sites = staging_sites(calls)
        trials = [(call, call.step, {"FAULT_STOP_AT": call.point(counting)}) for call in points]

        # A verification failure on the last file makes the rollback undo all four items; signal that too.
        failed_check, undoing, rollback_root = failed_verification_run(installer, scratch, template, calls, counting)
        undoing = [call for call in undoing if call.step == "rollback: undo the swap"]

        for call in choose_points(undoing, rollback_root, budget // 3)[0]:
            trials.append((call, "rollback after a failed verification",
                           dict(failed_check, FAULT_STOP_AT=call.point(rollback_root))))

        print("Stop points: %s; then calls of the rollback after a failed verification; %d in all, on %d"
              " parallel jobs." % (choice, len(trials), jobs))

        def trial(numbered):
            number, (call, step, environment) = numbered
            signal_number = SIGNALS[number % len(SIGNALS)]
            root = scratch.new_root(template)
            log, report = os.path.join(root, "calls.log"), os.path.join(root, "stop.log")
            code = run_with_signal(installer, root, environment, signal_number, log, report)
            problems = []

            if code is None:
                problems.append("the run never reached its stop point")
            else:
                stop, problems = stopped_call(log, report, root, environment["FAULT_STOP_AT"])
                problems += faults_not_made(root, dict(environment, FAULT_REPORT=report))
                if stop is not None and not step.startswith(("verify", "commit", "cleanup", "rollback")):
                    problems += steps_after_the_signal(step, read_log(log), stop, sites)
                expected = 0 if step.startswith(COMMITTED_STEPS) else 3
                if code != expected:
                    problems.append("exit code %d, expected %d" % (code, expected))
                problems += judge(root, code, before, payload)

            shutil.rmtree(root, ignore_errors=True)
            return step, signal.Signals(signal_number).name, code, problems

        results = run_parallel(trial, list(enumerate(trials)), jobs)
    finally:
        scratch.remove()

    rows = collections.Counter((step, name, code, not problems) for step, name, code, problems in results)
    print_table("Signals sent while the installation stood still at a call:",
                [[step, name, "exit %s" % code, "held" if held else "NOT HELD", n]
                 for (step, name, code, held), n in sorted(rows.items(), key=str)],
                ["step", "signal", "", "", "runs"])

    failures = [r for r in results if r[3]]
    for step, name, code, problems in failures[:8]:
        print("NOT HELD: %s at %s: %s" % (name, step, "; ".join(problems)))

    print("Termination signals: %d runs, %d held (%.0f s)." % (len(results), len(results) - len(failures),
                                                                time.monotonic() - started))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
