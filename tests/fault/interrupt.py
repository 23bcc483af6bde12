"""The interruption test: kills a silent installation over an older one with SIGKILL at chosen file-system
calls spread over its run, and over the rollback that a failed verification starts, then checks what the
killed run left and that a following installation puts everything right.

Usage: interrupt.py INSTALLER SHIM ARCHIVE [BUDGET]
"""

import collections
import os
import shutil
import signal
import sys
import time

import payload_items
from installruns import (DESTINATIONS, check_payload_installed, choose_points, counted_installation, faults_not_made,
                         describe_difference, failed_verification_run, outside_items, print_table,
                         run_parallel, snapshot, start_runs, subtree)


def siblings(entries, destination, marker):
    """The transient siblings of one destination: its name, then ".new-" or ".old-" and an identifier."""
    prefix = destination + marker
    return sorted(p for p in entries if p.startswith(prefix) and "/" not in p[len(prefix):])


def is_transient(path):
    return any(path.startswith(d + marker) for d in DESTINATIONS for marker in payload_items.TRANSIENT_MARKERS)


class ItemState:
    """Where one destination's previous and new item are after a killed run."""

    def __init__(self, entries, before, payload, destination):
        current = subtree(entries, destination)
        previous = subtree(before, destination)
        new = subtree(payload, destination)
        backups = [subtree(entries, s) for s in siblings(entries, destination, payload_items.BACKUP_MARKER)]

        self.in_place = ("previous" if current == previous else "new" if current == new
                         else "new, not yet executable" if without_modes(current) == without_modes(new)
                         else "nothing" if not current else "partial")
        self.backup = ("previous" if previous in backups else "part of previous" if backups else None)
        self.staged = bool(siblings(entries, destination, payload_items.STAGED_MARKER))
        self.previous_kept = self.in_place == "previous" or self.backup == "previous"

    def label(self):
        text = {"previous": "previous in place", "new": "new in place", "nothing": "nothing in place",
                "new, not yet executable": "new in place, not yet executable",
                "partial": "PARTIAL ITEM in place"}[self.in_place]
        if self.backup:
            text += ", %s under .old-" % self.backup
        if self.staged:
            text += ", copy under .new-"
        return text


def without_modes(entries):
    return {path: entry[:1] + entry[2:] for path, entry in entries.items()}


def run_outcome(states):
    if all(s.in_place == "previous" for s in states):
        return "every previous item in place"
    if all(s.in_place.startswith("new") for s in states):
        if all(s.backup == "previous" for s in states if s.backup):
            return "new items in place, previous ones under .old-" if any(s.backup for s in states) \
                else "new items in place, previous ones deleted"
        return "new items in place, previous ones being deleted"
    return "in the middle of the swap or its undoing"


class Trial:
    def __init__(self, call, step, following_code, states, problems, leftovers):
        self.call = call
        self.step = step
        self.following_code = following_code
        self.states = states
        self.problems = problems
        self.leftovers = leftovers


def main():
    started = time.monotonic()
    installer, budget, jobs, scratch = start_runs(400)

    try:
        reference = counted_installation(installer, scratch)

        if reference is None:
            return 1

        template, before, counting, payload, calls = reference
        points, choice = choose_points(calls, counting, budget)
        kills = [(call, call.step, {"FAULT_KILL_AT": call.point(counting)}) for call in points]

        # A verification failure on the last file makes the rollback undo all four items; kill that too.
        failed_check, undoing, rollback_root = failed_verification_run(installer, scratch, template, calls, counting)

        for call in choose_points(undoing, rollback_root, budget // 2)[0]:
            kills.append((call, "after a failed verification, " + call.step,
                          dict(failed_check, FAULT_KILL_AT=call.point(rollback_root))))

        print("Counted %d file-system calls in one installation over an older one, %d more when its last"
              " verification fails and it rolls back." % (len(calls), len(undoing)))
        print("Kill points: %s; then the calls of the rollback chosen the same way; %d in all, on %d parallel jobs."
              % (choice, len(kills), jobs))

        def trial(kill):
            call, step, environment = kill
            root = scratch.new_root(template)
            home = os.path.join(root, "home")
            code = installer.run(root, environment)
            entries = snapshot(home)
            states = [ItemState(entries, before, payload, d) for d in DESTINATIONS]
            problems = faults_not_made(root, environment)

            if code != -signal.SIGKILL:
                problems.append("the run was not killed (exit code %d)" % code)

            for destination, state in zip(DESTINATIONS, states):
                name = destination.split("/")[-1]
                if state.in_place == "partial":
                    problems.append(name + ": neither the previous item nor the new one is in place")
                if state.in_place == "new, not yet executable":
                    problems.append(name + ": the new item is in place without its modes")
                if not state.previous_kept and not (state.in_place == "new" and step.startswith(("commit", "cleanup"))):
                    problems.append(name + ": the previous item is lost")
                if state.in_place != "previous" and step.startswith(("unpack", "create", "stage")):
                    problems.append(name + ": moved before the swap began")

            outside = {p: e for p, e in outside_items(entries).items() if not is_transient(p)}
            difference = describe_difference(outside_items(before), outside)
            if difference:
                problems.append("around the destinations: " + difference)

            leftovers = collections.Counter()
            leftovers[".new- left"] = sum(s.staged for s in states)
            leftovers[".old- left"] = sum(bool(s.backup) for s in states)
            temporary = os.path.join(root, "tmp")
            killed_run_left = sorted(os.listdir(temporary))
            leftovers["extraction folder left"] = len(killed_run_left)

            # The next installation must succeed, put every destination right and clear away what the
            # killed run left: its staged copies, its backups and its extraction folder.
            following_code = installer.run(root)
            after = snapshot(home)

            if following_code != 0:
                problems.append("the following installation exited %d" % following_code)

            problems += ["after the following installation: " + p for p in check_payload_installed(installer, after)]
            transient = sorted(p for p in after if is_transient(p))
            if transient:
                problems.append("after the following installation " + ", ".join(transient[:3]) + " remain")
            difference = describe_difference(outside_items(before),
                                             {p: e for p, e in outside_items(after).items() if not is_transient(p)})
            if difference:
                problems.append("after the following installation, around the destinations: " + difference)
            if os.listdir(temporary):
                problems.append("after the following installation the temporary folder holds "
                                + ", ".join(sorted(os.listdir(temporary))[:3]))

            shutil.rmtree(root, ignore_errors=True)
            return Trial(call, step, following_code, states, problems, leftovers)

        trials = run_parallel(trial, kills, jobs)
    finally:
        scratch.remove()

    outcomes = collections.Counter(run_outcome(t.states) for t in trials)
    print_table("Outcomes of the killed runs:", [[k, v] for k, v in outcomes.most_common()], ["", "runs"])

    by_step = collections.defaultdict(collections.Counter)
    for t in trials:
        by_step[t.step][run_outcome(t.states)] += 1
    print("By step where the run was killed:")
    for step, counter in by_step.items():
        print("  %s (%d): %s" % (step, sum(counter.values()), "; ".join("%s %d" % kv for kv in counter.most_common())))

    states = collections.Counter(s.label() for t in trials for s in t.states)
    print_table("State of each destination:", [[k, v] for k, v in states.most_common()], ["", "items"])

    leftovers = sum((t.leftovers for t in trials), collections.Counter())
    print("Left by the killed runs: " + ", ".join("%s in %d runs" % (k, sum(1 for t in trials if t.leftovers[k]))
                                                   for k in sorted(leftovers)))

    failures = [t for t in trials if t.problems]
    shown = collections.Counter()
    for t in failures:
        shown[t.step] += 1
        if shown[t.step] > 3:
            continue
        print("NOT HELD: killed at call %d, %s in %s on %s: %s"
              % (t.call.number, t.call.op, t.step, t.call.path, "; ".join(t.problems)))

    bundles = [s for t in trials for item, s in zip(payload_items.ITEMS, t.states) if item.executable]
    placed = sum(1 for s in bundles if s.in_place.startswith("new"))
    executable = sum(1 for s in bundles if s.in_place == "new")
    print("New plug-in bundles in place after a kill: %d, executable: %d." % (placed, executable))

    reinstalled = sum(1 for t in trials if t.following_code == 0)
    print("Interruptions: %d runs killed, %d held, %d following installations succeeded (%.0f s)."
          % (len(trials), len(trials) - len(failures), reinstalled, time.monotonic() - started))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
