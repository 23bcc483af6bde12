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
import shutil
import signal
import sys
import time

from installruns import (choose_points, counted_installation, failed_verification_run, judge, print_table,
                         run_parallel, start_runs, wait_until_stopped)

SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]

# Steps at which the installation has committed: a signal then lets it finish.
COMMITTED_STEPS = ("commit", "cleanup")


def run_with_signal(installer, root, environment, signal_number):
    """Runs the installer until the shim stops it, sends the signal, lets it go on and returns its exit
    code, or None when it never stopped."""
    process = installer.start(root, environment)

    if not wait_until_stopped(process):
        process.kill()
        process.wait()
        return None

    process.send_signal(signal_number)
    process.send_signal(signal.SIGCONT)
    return process.wait(timeout=120)


def main():
    started = time.monotonic()
    installer, budget, jobs, scratch = start_runs(300)

    try:
        reference = counted_installation(installer, scratch)

        if reference is None:
            return 1

        template, before, counting, payload, calls = reference
        points, choice = choose_points(calls, counting, budget)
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
            code = run_with_signal(installer, root, environment, signal_number)
            problems = []

            if code is None:
                problems.append("the run never reached its stop point")
            else:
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
