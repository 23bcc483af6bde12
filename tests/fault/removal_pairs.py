"""Pairs of runs started together in one home, many times over, the order of the two starts alternating:
an installation with a removal, two removals, a verification with an installation, and a verification
with a removal. The installation lock lets one run at a time, so each pair must end as the two runs one
after the other would: every item new or every item gone, never some of each, the user's files kept,
nothing transient left; and a verification reports an installation either whole or as it was before the
other run, never a mixture.

Usage: removal_pairs.py INSTALLER SHIM ARCHIVE [PAIRS]
"""

import collections
import os
import shutil
import subprocess
import sys
import time

from installruns import DESTINATIONS, make_template, print_table, run_parallel, snapshot, start_runs, subtree
from maintenance import UNINSTALL, VERIFY, installed_template, judge_removal, run_mode, start_mode

INSTALL = ["/S", "/ACCEPTLICENSE"]


def start(installer, root, arguments):
    if arguments == INSTALL:
        return installer.start(root)
    return start_mode(installer, root, arguments, stdout=subprocess.PIPE if arguments == VERIFY else subprocess.DEVNULL)


def finish(process):
    output, _ = process.communicate(timeout=120)
    return process.returncode, (output or b"").decode()


def main():
    started = time.monotonic()
    installer, pairs, jobs, scratch = start_runs(160)

    try:
        older = make_template(scratch)
        installed = installed_template(installer, scratch)
        if installed is None:
            return 1
        payload = snapshot(os.path.join(installed, "home"))

        # What a verification prints on its own for each starting point, and after the other run.
        def as_root(text, root):
            return text.replace(root, "<root>")

        def alone(template, arguments_before=None):
            root = scratch.new_root(template)
            if arguments_before == INSTALL:
                installer.run(root)
            elif arguments_before:
                run_mode(installer, root, arguments_before)
            output = as_root(run_mode(installer, root, VERIFY)[1], root)
            shutil.rmtree(root)
            return output

        # Each output a verification may print, with its exit code and what it saw.
        # The new installation holds what it carried of the user's from the older one, which a verification
        # lists as unexpected.
        after_installation = alone(older, INSTALL)
        expected_verifications = {
            "verification with installation": {alone(older): (1, "the older installation"),
                                               after_installation: (1 if after_installation else 0, "the new one, whole")},
            "verification with removal": {"": (0, "the installation, whole"),
                                          alone(installed, UNINSTALL): (1, "every item missing")},
        }

        kinds = [("installation with removal", installed, [INSTALL, UNINSTALL]),
                 ("removal with removal", installed, [UNINSTALL, UNINSTALL]),
                 ("verification with installation", older, [VERIFY, INSTALL]),
                 ("verification with removal", installed, [VERIFY, UNINSTALL])]
        cases = [(n, kinds[n % len(kinds)]) for n in range(pairs)]

        def pair(case):
            number, (kind, template, arguments) = case
            root = scratch.new_root(template)
            before = snapshot(os.path.join(root, "home"))
            order = [0, 1] if (number // len(kinds)) % 2 else [1, 0]
            processes = {i: start(installer, root, arguments[i]) for i in order}
            results = [finish(processes[i]) for i in (0, 1)]
            codes = [code for code, _ in results]
            entries = snapshot(os.path.join(root, "home"))
            problems = []
            outcome = ""

            if kind == "installation with removal":
                gone = not judge_removal(root, 0, before)
                new = all(subtree(entries, d) == subtree(payload, d) for d in DESTINATIONS) and entries == payload
                outcome = "all gone" if gone else "all new" if new else "MIXED"
                if outcome == "MIXED":
                    problems.append("neither every item new nor every item gone")
                if codes != [0, 0]:
                    problems.append("exit codes %s" % codes)
            elif kind == "removal with removal":
                problems += judge_removal(root, 0, before)
                outcome = "all gone"
                if codes != [0, 0]:
                    problems.append("exit codes %s" % codes)
            else:
                output = as_root(results[0][1], root)
                expected = expected_verifications[kind]
                outcome = expected[output][1] if output in expected else "MIXED"
                if output not in expected or codes[0] != expected[output][0]:
                    problems.append("the verification printed %r with exit %d" % (output[-300:], codes[0]))
                if codes[1] != 0:
                    problems.append("the other run exited %d" % codes[1])

            shutil.rmtree(root, ignore_errors=True)
            return kind, outcome, problems

        results = run_parallel(pair, cases, jobs)
    finally:
        scratch.remove()

    rows = collections.Counter((kind, outcome, not problems) for kind, outcome, problems in results)
    print_table("Pairs started together in one home:",
                [[kind, outcome, "held" if held else "NOT HELD", n] for (kind, outcome, held), n in sorted(rows.items())],
                ["", "outcome", "", "pairs"])

    failures = [r for r in results if r[2]]
    for kind, outcome, problems in failures[:5]:
        print("NOT HELD (%s): %s" % (kind, "; ".join(problems)))

    print("Concurrent removals and verifications: %d pairs, %d held (%.0f s)."
          % (len(results), len(results) - len(failures), time.monotonic() - started))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
