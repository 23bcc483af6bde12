"""Two silent installations started together into one home over an older installation, many times over,
and the same with one of the two failing for a reason of its own (a digest check of an installed file
that fails through the fault shim).

Every pair must end as one installation would: every item new and executable, the user's files around
the items untouched, no staged copy, backup or extraction folder left, one run exiting 0 and the other 0
or 3 (the one made to fail exits 3). And a run that waits for another's lock ends at once on SIGTERM,
exiting 3 with nothing touched.

Usage: concurrent_runs.py INSTALLER SHIM ARCHIVE [PAIRS]
"""

import collections
import fcntl
import os
import shutil
import signal
import sys
import time

import payload_items
from installruns import (faults_not_made, judge, lock_file, make_template, print_table, run_parallel, snapshot,
                         start_runs, wait_until_waiting_for_lock, waiting_log)

# The installed VST3 executable is read only when the installation checks its digest.
FAILING_CHECK = {"FAULT_OPS": "open_read", "FAULT_AT": "1", "FAULT_PATH": payload_items.plugin_executables()[0]}


def signalled_while_waiting(installer, scratch, template, before):
    """Problems of a run that is sent SIGTERM while another holds the installation lock."""
    root = scratch.new_root(template)
    os.makedirs(os.path.dirname(lock_file(root)), exist_ok=True)
    lock = os.open(lock_file(root), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)

    try:
        run = installer.start(root, waiting_log(root))
        if not wait_until_waiting_for_lock(run, root):
            run.wait()
            return ["the run never waited for the lock: exit %d" % run.returncode]
        signalled = time.monotonic()
        run.send_signal(signal.SIGTERM)
        code = run.wait(timeout=60)
        waited = time.monotonic() - signalled
    finally:
        os.close(lock)

    problems = judge(root, 3, before, {}) if code == 3 else ["exit code %d, expected 3" % code]
    if waited > 5:
        problems.append("it waited %.1f s for the lock after the signal" % waited)

    shutil.rmtree(root, ignore_errors=True)
    print("A run waiting for the lock, sent SIGTERM: exit %d after %.2f s, %s." % (code, waited, "held" if not problems
          else "NOT HELD: " + "; ".join(problems)))
    return problems


def main():
    started = time.monotonic()
    installer, pairs, jobs, scratch = start_runs(150)

    try:
        template = make_template(scratch)
        before = snapshot(os.path.join(template, "home"))

        payload_root = scratch.new_root(template)
        if installer.run(payload_root) != 0:
            print("the installation on its own failed")
            return 1
        payload = snapshot(os.path.join(payload_root, "home"))

        # Every third pair has its first run fail; the order of the two starts alternates.
        cases = [(n, n % 3 == 2) for n in range(pairs)]

        def pair(case):
            number, one_fails = case
            root = scratch.new_root(template)
            faults = [FAILING_CHECK if one_fails else None, None]
            order = [0, 1] if number % 2 else [1, 0]
            runs = {i: installer.start(root, faults[i]) for i in order}
            codes = [runs[i].wait(timeout=120) for i in (0, 1)]
            problems = judge(root, 0, before, payload) + faults_not_made(root, faults[0])

            if 0 not in codes or any(code not in (0, 3) for code in codes):
                problems.append("exit codes %s" % codes)
            if one_fails and codes[0] != 3:
                problems.append("the run made to fail exited %d" % codes[0])

            shutil.rmtree(root, ignore_errors=True)
            return one_fails, codes, problems

        results = run_parallel(pair, cases, jobs)
        waiting_problems = signalled_while_waiting(installer, scratch, template, before)
    finally:
        scratch.remove()

    rows = collections.Counter(("one made to fail" if f else "both normal", "%d and %d" % tuple(c), not p)
                               for f, c, p in results)
    print_table("Pairs of installations started together in one home:",
                [[kind, codes, "held" if held else "NOT HELD", n] for (kind, codes, held), n in sorted(rows.items())],
                ["", "exit codes", "", "pairs"])

    failures = [r for r in results if r[2]]
    for one_fails, codes, problems in failures[:5]:
        print("NOT HELD (%s, exit codes %s): %s" % ("one made to fail" if one_fails else "both normal", codes,
                                                    "; ".join(problems)))

    print("Concurrent installations: %d pairs, %d held (%.0f s)." % (len(results), len(results) - len(failures),
                                                                     time.monotonic() - started))
    return 0 if not failures and not waiting_problems else 1


if __name__ == "__main__":
    sys.exit(main())
