"""The rollback under double faults: for each failing call of the transaction (staging, swap, verification),
each call of the rollback that follows it (moving a new item out, moving a previous one back, removing a
staged copy, flushing) is failed in turn as well. Every destination must end as it was, or with its
previous item whole under one ".old-" name, missing from its place, and the reason
previousVersionKeptAside; the log ends with the result line and the temporary folder is empty. A move back
that fails once is tried again, so when the second fault falls on one, nothing may be kept aside.

  double_faults.py INSTALLER FAULT_SHIM ARCHIVE ROLLBACK_SHIM [FIRST_FAULTS]
"""

import os
import shutil
import sys

import failure_reasons
import installruns as runs
import payload_items

ROLLBACK_STEPS = ("stage:", "swap:", "verify:")

# More calls than any rollback makes: a second fault numbered past the last of them fails nothing.
MOST_SECOND_FAULTS = 80


class Judge:
    def __init__(self, before):
        self.before = before

    def problems(self, root, code, reason, second_hit):
        if code != 3:
            return ["exit code %d" % code], False

        entries = runs.snapshot(os.path.join(root, "home"))
        problems, kept_aside = [], []

        for destination in runs.DESTINATIONS:
            expected = runs.subtree(self.before, destination)
            if runs.describe_difference(expected, runs.subtree(entries, destination)) == "":
                continue

            aside = [p for p in entries if p.startswith(destination + ".old-") and "/" not in p[len(destination):]]
            whole_aside = [p for p in aside if not runs.describe_difference(expected, runs.subtree(entries, p))]

            if runs.subtree(entries, destination) or len(whole_aside) != 1:
                problems.append(destination.split("/")[-1] + " is neither as it was nor kept aside whole")
            else:
                kept_aside.append(whole_aside[0])

        if kept_aside and reason != "previousVersionKeptAside":
            problems.append("a previous item was kept aside, yet the reason is " + reason)
        if kept_aside and any(is_move_back(call) for call in second_hit):
            problems.append("a move back that failed once was not tried again")
        if not kept_aside and reason == "previousVersionKeptAside":
            problems.append("the reason says a previous item was kept aside, yet every destination is as it was")

        around = {p: e for p, e in entries.items() if not any(p == k or p.startswith(k + "/") for k in kept_aside)}
        difference = runs.describe_difference(runs.outside_items(self.before), runs.outside_items(around))
        if difference:
            problems.append("around the destinations: " + difference)

        left = os.listdir(os.path.join(root, "tmp"))
        if left:
            problems.append("left in the temporary folder: " + ", ".join(sorted(left)))

        return problems, bool(kept_aside)


def is_move_back(call):
    """A rename of a previous item from its ".old-" name back to its place."""
    return call.op == "rename" and payload_items.BACKUP_MARKER in os.path.basename(call.path)


def spread_over_steps(calls, budget):
    """At most about `budget` of the calls, spaced evenly within each step and at least one of each step."""
    if len(calls) <= budget:
        return calls

    steps = {}
    for call in calls:
        steps.setdefault(call.step, []).append(call)

    chosen = []
    for members in steps.values():
        share = max(1, round(budget * len(members) / len(calls)))
        chosen.extend(members[i * len(members) // share] for i in range(min(share, len(members))))

    return sorted(chosen, key=lambda c: c.number)


def log_reason(root):
    lines = failure_reasons.read_lines(os.path.join(root, "install.log"))
    last = lines[-1] if lines else ""
    return last[len("result: 3 "):] if last.startswith("result: 3 ") else "(log ends with %r)" % last


def main(arguments):
    executable, fault_shim, archive, rollback_shim = arguments[:4]
    budget = int(arguments[4]) if len(arguments) > 4 else 20
    installer = runs.Installer(executable, fault_shim, archive)
    reasons = failure_reasons.Reasons(executable, fault_shim, rollback_shim, archive)
    jobs = runs.job_count()
    scratch = runs.Scratch(jobs, 6 * os.path.getsize(archive))

    try:
        counted = runs.counted_installation(installer, scratch)
        if counted is None:
            return 1

        template, before, counting, _, calls = counted
        home = os.path.join(counting, "home")
        starting = [c for c in calls if c.step.startswith(ROLLBACK_STEPS) and c.path.startswith(home)]
        chosen, choice = runs.choose_points(starting, counting, budget)
        firsts = spread_over_steps(chosen, budget)
        judge = Judge(before)

        def second_faults(first):
            """Runs with the first fault and each second one in turn, until a second one finds no call; none
            when the first fault alone does not end in a rollback."""
            results = []

            for k in range(0, MOST_SECOND_FAULTS + 1):
                root = scratch.new_root(template)
                environment = reasons.shims(FAULT_PATH=root, FAULT_AT=first.point(counting), FAULT_SECOND_AT=str(k),
                                            FAULT_SECOND_PATH=os.path.join(root, "home"))
                code = reasons.start(root, reasons.vst3_of(root), environment).wait(300)

                if k == 0:
                    shutil.rmtree(root, ignore_errors=True)
                    if code != 3:
                        return results
                    continue

                second_calls = runs.faults_made(runs.fault_report(root), "second")
                second_hit = ["%s %s %s" % (c.op, c.path, c.second) for c in second_calls]
                problems, kept_aside = judge.problems(root, code, log_reason(root), second_calls)
                problems = runs.faults_not_made(root, environment) or problems

                results.append((first, second_hit, problems, kept_aside))
                shutil.rmtree(root, ignore_errors=True)

                if not second_hit:
                    break

            return results

        groups = runs.run_parallel(second_faults, firsts, jobs)
        outcomes = [r for group in groups for r in group]
        doubled = [r for r in outcomes if r[1]]
        failed = [r for r in outcomes if r[2]]

        for first, second, problems, _ in failed[:10]:
            print("FAIL: first %s (%s), second %s: %s" % (first.point(counting).replace("\t", " "), first.step,
                                                          (second or ["none"])[0], "; ".join(problems)))

        print("Double faults: %d first faults tried (of %s), %d of them start a rollback; each with every call"
              " of its rollback failed in turn: %d runs with two faults, %d kept the previous item aside, %d problems"
              % (len(firsts), choice, sum(1 for g in groups if g), len(doubled), sum(1 for r in doubled if r[3]),
                 len(failed)))
        return 1 if failed else 0
    finally:
        scratch.remove()
        shutil.rmtree(reasons.scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
