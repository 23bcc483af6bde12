"""Crash states of a removal on a real ext4 file system: what a power cut would leave on the disk at
each rename, removal and flush of /UNINSTALL /S, and after it has exited, taken as crash_states.py takes
them for an installation (an image copied while the run stands still, repaired by e2fsck, mounted
read-only).

Each item must be whole at its place, whole under this run's ".old-" name, or given up under its ".new-"
name (which every run deletes, whole or in part) or gone, never partly at its place or partly under a
".old-" name; an older backup that an interrupted run left is whole or gone; the user's files around the items
are untouched. After exit 0 every item is gone and nothing of it is under a ".old-" name; after exit 3
every item is at its place.

Three removals are taken apart: one after an installation, one that also clears what interrupted runs
left, and one whose commit fails at its second rename, so that it puts every item back. A fourth has its
VST3 folder on a drive of its own (removal_drive_states.py), where a folder the removal changed and did
not flush before its commit shows.

Exits with 77 when the machine refuses loop devices or mounting.

Usage: removal_crash_states.py INSTALLER SHIM ARCHIVE
"""

import collections
import os
import shutil
import sys
import time

from crash_states import CHANGING_OPERATIONS, SKIPPED, FileSystem, Refused, image_folder, logged_run, take_every_state
from installruns import (DESTINATIONS, INSTALLER_FOLDER_NAME, JOURNALS_FOLDER_NAME, WORK_FOLDER_PREFIX, Installer, Scratch, describe_difference, job_count,
                         outside_items, print_table, snapshot, subtree)
from maintenance import UNINSTALL, installed_template, run_mode, start_mode, without_vendor_folders
from removal_proofs import LEFT_ID, add_leftovers, classify, siblings, without_transients
import removal_drive_states

# The commit, the journal's second rename into place (its last step, once the items are aside), fails.
JOURNAL = "<root>/state/%s/%s/<id>.json" % (INSTALLER_FOLDER_NAME, JOURNALS_FOLDER_NAME)
FAILING_COMMIT = {"FAULT_AT": "2\trename\t%s.writing-<id>\t%s" % (JOURNAL, JOURNAL)}


class Scenario:
    def __init__(self, name, with_leftovers, expected_code, faults=None):
        self.name = name
        self.with_leftovers = with_leftovers
        self.expected_code = expected_code
        self.faults = faults or {}
        self.template = None
        self.before = None
        self.counted_root = None
        self.points = []


def environment_for(scenario):
    return dict(scenario.faults, FAULT_OPS=",".join(CHANGING_OPERATIONS))


def item_label(entries, before, destination):
    whole = subtree(before, destination)
    current = subtree(entries, destination)
    ours = {n: c for n, c in siblings(entries, destination).items() if not n.endswith(LEFT_ID)}
    backups = [c for n, c in ours.items() if n.startswith(".old-")]

    if current:
        return "whole at its place" if current == whole else "DAMAGED at its place"
    if backups:
        return "whole under .old-" if all(b == whole for b in backups) else "DAMAGED under .old-"
    if any(c == whole for n, c in ours.items()):
        return "given up, whole under .new-"
    return "gone, part left under .new-" if ours else "gone"


# What an item may be while the removal runs, after it has succeeded and after it has put every item back.
ALLOWED_ITEMS = {
    None: {"whole at its place", "whole under .old-", "given up, whole under .new-", "gone", "gone, part left under .new-"},
    0: {"gone", "gone, part left under .new-"},
    3: {"whole at its place"},
}


def judge(state, entries, code):
    """Fills in what the state holds and what is wrong with it; code is None while the run is going."""
    scenario = state.scenario

    for destination in DESTINATIONS:
        label = item_label(entries, scenario.before, destination)
        state.items.append(label)
        if label not in ALLOWED_ITEMS[code]:
            state.problems.append("%s: %s" % (destination.split("/")[-1], label))

        for name, content in siblings(entries, destination).items():
            if name == ".old-" + LEFT_ID and content != siblings(scenario.before, destination)[name]:
                state.problems.append("%s: the older backup is partly deleted" % destination.split("/")[-1])

    difference = describe_difference(without_vendor_folders(outside_items(without_transients(scenario.before))),
                                     without_vendor_folders(outside_items(without_transients(entries))))
    if difference:
        state.problems.append("around the items: " + difference)


def count_points(installer, scenario, file_system, scratch):
    """Removes once in the scenario, logging its changing calls, and keeps as points to stop at every one
    outside the extraction folder (from the failure on, when the scenario makes one, so that the report
    names the failure first and the stop last)."""
    removal = lambda root, environment: run_mode(installer, root, UNINSTALL, environment)[0]
    calls, failed_at = logged_run(scenario, file_system, scratch, removal, environment_for(scenario), classify)

    if scenario.faults:
        calls = [c for c in calls if c.number > failed_at[0]]

    scenario.points = [c for c in calls if WORK_FOLDER_PREFIX not in c.path + "\t" + c.second]


def main():
    started = time.monotonic()

    if os.geteuid() != 0:
        print("Removal crash states: skipped, making and mounting a file system needs root")
        return SKIPPED

    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    jobs = job_count()
    folder = image_folder(jobs)
    scratch = Scratch(1, 6 * os.path.getsize(installer.archive))
    file_systems = []

    try:
        try:
            file_systems.append(FileSystem(folder, 0))
        except Refused as refusal:
            print("Removal crash states: skipped, %s" % refusal)
            return SKIPPED

        installed = installed_template(installer, scratch)
        if installed is None:
            return 1
        with_leftovers = scratch.new_root(installed)
        add_leftovers(with_leftovers)

        scenarios = [Scenario("after an installation", False, 0),
                     Scenario("with leftovers", True, 0),
                     Scenario("put back", False, 3, FAILING_COMMIT)]

        for scenario in scenarios:
            scenario.template = with_leftovers if scenario.with_leftovers else installed
            scenario.before = snapshot(os.path.join(scenario.template, "home"))
            count_points(installer, scenario, file_systems[0], scratch.folder)

        states = take_every_state(scenarios, lambda root, environment: start_mode(installer, root, UNINSTALL, environment),
                                  environment_for, judge, file_systems, folder, jobs)
        drive_states = removal_drive_states.take_states(installer, folder, jobs)
    finally:
        for file_system in file_systems:
            file_system.close()
        shutil.rmtree(folder, ignore_errors=True)
        scratch.remove()

    held = report(states, started)
    return 0 if report_drive_states(drive_states) and held else 1


def report_drive_states(rows):
    counts = collections.Counter((call.step, "after the commit" if committed else "before it", state, "held" if not problems else "NOT HELD")
                                 for call, committed, state, problems in rows)
    print_table("On a drive of its own, the bundle by step:", [list(k) + [n] for k, n in counts.items()],
                ["step", "", "bundle", "", "states"])
    for call, committed, state, problems in [r for r in rows if r[3]][:10]:
        print("NOT HELD (drive of its own, stopped before %s of %s): %s" % (call.op, call.path, "; ".join(problems)))
    held = sum(1 for r in rows if not r[3])
    print("Removal crash states on a drive of its own: %d taken, %d held." % (len(rows), held))
    return held == len(rows)


def report(states, started):
    rows = []
    for scenario in dict.fromkeys(s.scenario for s in states):
        ours = [s for s in states if s.scenario is scenario]
        for step in dict.fromkeys(s.step for s in ours):
            at_step = [s for s in ours if s.step == step]
            rows.append([scenario.name, step, len(at_step), sum(1 for s in at_step if not s.problems)])
    print_table("Crash states of removals by step:", rows, ["", "step", "taken", "held"])

    items = collections.Counter((s.scenario.name, "running" if s.call else s.step, label)
                                for s in states for label in s.items)
    print_table("Items in the crash states:", [[n, when, label, count] for (n, when, label), count in sorted(items.items())],
                ["", "", "item", "count"])

    for s in [s for s in states if s.problems][:10]:
        where = "stopped before %s of %s" % (s.call.op, s.call.path) if s.call else s.step
        print("NOT HELD (%s, %s): %s" % (s.scenario.name, where, "; ".join(s.problems)))

    held = sum(1 for s in states if not s.problems)
    print("Removal crash states: %d taken, %d held (%.0f s)." % (len(states), held, time.monotonic() - started))
    return held == len(states)


if __name__ == "__main__":
    sys.exit(main())
