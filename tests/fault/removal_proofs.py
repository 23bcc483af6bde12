"""The proofs of a removal: /UNINSTALL /S over an installation with the user's files around it and entries
beside it that look like what interrupted runs leave (an older backup beside an item in place, a staged
copy, an extraction folder) but that no journal names, so that they must stay as they are; its
file-system calls counted once, then each chosen call in turn

  sweep     made to fail: the run exits 3 with every item as it was, or 0 with every item gone when the
            call's failure changes nothing (a deletion that a second pass finishes, a lock tried again,
            a flush after the commit);
  kills     made the point where the run is killed with SIGKILL: each item is then whole at its place,
            whole under its ".old-" name, or gone, never partly deleted, and the next removal completes;
  signals   made the point where the run stands still and is sent SIGTERM, SIGHUP or SIGINT: before the
            commit it exits 3 with every item back, after it 0 with every item gone.

Every run leaves the user's files as they were and nothing of its own in the temporary folder.

Usage: removal_proofs.py INSTALLER SHIM ARCHIVE sweep|kills|signals [BUDGET]
"""

import collections
import os
import shutil
import signal
import sys
import time

from installruns import (DESTINATIONS, JOURNALS_FOLDER_NAME, LOCK_FILE_NAME, WORK_FOLDER_PREFIX, Installer, Scratch,
                         choose_points, describe_difference, in_state_folder, job_count, outside_items, print_table,
                         read_log, read_report, run_parallel, snapshot, subtree, wait_until_stopped, write_file)
from maintenance import UNINSTALL, VENDOR_FOLDERS, installed_template, removed_state, run_mode, start_mode

# The identifier in the names of the look-alikes that the template holds, which no journal names.
LEFT_ID = "0123456789abcdef0123456789abcdef"
MARKERS = (".new-", ".old-")
SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]


def add_leftovers(root):
    """Look-alikes of what interrupted runs leave: a backup of the Audio Unit beside the one in place, a
    staged copy of the VST3 bundle, and an extraction folder."""
    home = os.path.join(root, "home")
    bundle, component = (os.path.join(home, d) for d in DESTINATIONS[:2])
    shutil.copytree(bundle, bundle + ".new-" + LEFT_ID, symlinks=True)
    shutil.copytree(component, component + ".old-" + LEFT_ID, symlinks=True)
    write_file(component + ".old-" + LEFT_ID + "/Contents/Resources/Older.txt", "from an older version\n")
    write_file(os.path.join(root, "tmp", WORK_FOLDER_PREFIX + LEFT_ID, "VST3/part"), "half extracted\n")


def transient_of(destination, path):
    """The marker and identifier when the path is a transient sibling of the destination (or inside one)."""
    for marker in MARKERS:
        prefix = destination + marker
        if path.startswith(prefix):
            return marker + path[len(prefix):].split("/")[0]
    return None


def is_transient(path):
    return any(transient_of(d, path) for d in DESTINATIONS)


def without_transients(entries):
    return {p: e for p, e in entries.items() if not is_transient(p)}


def siblings(entries, destination):
    """The transient siblings of a destination, by marker and identifier, each with its entries."""
    found = collections.defaultdict(dict)
    for path, entry in entries.items():
        name = transient_of(destination, path)
        if name:
            found[name][path[len(destination) + len(name) + 1:]] = entry
    return found


def classify(calls):
    """Names the step of each call of a removal from its paths and their order. The journal's second
    writing, once the items are aside, is the commit: a stop no longer stops the run once it has begun."""
    aside = committed_ = False

    for call in calls:
        target = call.second
        paths = call.path + "\t" + target
        if LOCK_FILE_NAME in call.path or call.op == "lock":
            call.step = "lock the installation"
        elif JOURNALS_FOLDER_NAME in paths or (in_state_folder(call) and not aside and not call.path.endswith("/record.json")):
            # The journal's folder lies in the state folder, which its first writing makes when it is missing.
            committed_ = committed_ or aside
            call.step = "commit: write the journal" if committed_ else "write the journal"
        elif in_state_folder(call):
            call.step = "commit: remove the record"
        elif call.op == "rename" and ".old-" in target and not is_marked(call.path):
            aside = True
            call.step = "move the items aside"
        elif call.op == "rename" and ".new-" in target:
            call.step = "commit: give the items up"
        elif call.op == "rename":
            call.step = "put the items back"
        elif call.op in ("unlink", "rmdir") and any(call.path.endswith("/home/" + f) for f in VENDOR_FOLDERS):
            call.step = "commit: remove empty vendor folders"
        elif call.op in ("unlink", "rmdir"):
            call.step = "commit: delete the items"
        elif call.op in ("flush", "open_read"):
            call.step = "commit: flush the deletions" if committed_ else "flush the items aside" if aside else "read the folders"
        else:
            call.step = "other"

    return calls


def is_marked(path):
    return any(m in os.path.basename(path) for m in MARKERS)


def committed(step):
    return step.startswith("commit")


def final_problems(root, code, before, tmp_before):
    """What is wrong once a removal has ended: with 3 every item as it was, with 0 every item gone; none of
    this run's siblings left, and the look-alikes, which no journal names, and the user's files as they
    were either way; nothing of this run's in the temporary folder."""
    if code not in (0, 3):
        return ["exit code %d" % code]

    entries = snapshot(os.path.join(root, "home"))
    problems = []

    for destination in DESTINATIONS:
        expected = subtree(before, destination) if code == 3 else {}
        difference = describe_difference(expected, subtree(entries, destination))
        if difference:
            problems.append("%s is %s: %s" % (destination.split("/")[-1],
                                                 "not as it was" if code == 3 else "not gone", difference))
        for name, content in siblings(entries, destination).items():
            if not name.endswith(LEFT_ID):
                problems.append("%s%s left" % (destination.split("/")[-1], name))
            elif content != siblings(before, destination).get(name):
                problems.append("%s%s, which no journal names, changed" % (destination.split("/")[-1], name))

    for destination in DESTINATIONS:
        for name in siblings(before, destination):
            if name not in siblings(entries, destination):
                problems.append("%s%s, which no journal names, went" % (destination.split("/")[-1], name))

    expected_around = without_transients(before) if code == 3 else removed_state(without_transients(before))
    difference = describe_difference(outside_items(expected_around), outside_items(without_transients(entries)))
    if difference:
        problems.append("around the items: " + difference)

    left = set(os.listdir(os.path.join(root, "tmp")))
    if left != tmp_before:
        problems.append("the temporary folder holds %s, not %s" % (", ".join(sorted(left)), ", ".join(sorted(tmp_before))))

    return problems


def killed_problems(root, before):
    """What is wrong right after a killed removal: an item partly at its place or partly under a ".old-"
    name."""
    entries = snapshot(os.path.join(root, "home"))
    problems = []

    for destination in DESTINATIONS:
        name = destination.split("/")[-1]
        whole = subtree(before, destination)
        current = subtree(entries, destination)
        if current and current != whole:
            problems.append(name + " is partly at its place")
        for sibling, content in siblings(entries, destination).items():
            original = siblings(before, destination).get(sibling, whole)
            if sibling.startswith(".old-") and content != original:
                problems.append("%s is partly under %s" % (name, sibling))

    return problems


def item_state(root, before, destination):
    entries = snapshot(os.path.join(root, "home"))
    if subtree(entries, destination):
        return "in place"
    ours = [n for n in siblings(entries, destination) if n.startswith(".old-") and not n.endswith(LEFT_ID)]
    return "under .old-" if ours else "gone"


def main():
    proof = sys.argv[4]
    started = time.monotonic()
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    budget = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    jobs = job_count()
    scratch = Scratch(jobs, 6 * os.path.getsize(installer.archive))

    try:
        template = installed_template(installer, scratch)
        if template is None:
            return 1
        add_leftovers(template)
        before = snapshot(os.path.join(template, "home"))
        tmp_before = set(os.listdir(os.path.join(template, "tmp")))

        counting = scratch.new_root(template)
        log = os.path.join(scratch.folder, "calls.log")
        code, _ = run_mode(installer, counting, UNINSTALL, {"FAULT_LOG": log})
        problems = final_problems(counting, code, before, tmp_before)
        if code != 0 or problems:
            print("the removal without faults failed (exit code %d): %s" % (code, "; ".join(problems)))
            return 1

        calls = classify(read_log(log, counting))
        points, choice = choose_points(calls, counting, budget)
        print("Counted %d file-system calls in one removal (%s)."
              % (len(calls), ", ".join("%s %d" % kv for kv in sorted(collections.Counter(c.op for c in calls).items()))))
        print("Points: %s; %d tried on %d parallel jobs." % (choice, len(points), jobs))

        def trial(numbered):
            number, call = numbered
            root = scratch.new_root(template)
            point = call.point(counting)
            report = os.path.join(root, "report.log")
            problems = []
            states = []

            if proof == "sweep":
                code, _ = run_mode(installer, root, UNINSTALL, {"FAULT_AT": point, "FAULT_REPORT": report})
                problems += final_problems(root, code, before, tmp_before)
            elif proof == "kills":
                code, _ = run_mode(installer, root, UNINSTALL, {"FAULT_KILL_AT": point, "FAULT_REPORT": report})
                if code != -signal.SIGKILL:
                    problems.append("not killed (exit code %d)" % code)
                problems += killed_problems(root, before)
                states = [item_state(root, before, d) for d in DESTINATIONS]
                following, _ = run_mode(installer, root, UNINSTALL)
                problems += ["after the next removal: " + p for p in final_problems(root, following, before, tmp_before)]
                if following != 0:
                    problems.append("the next removal exited %d" % following)
            else:
                process = start_mode(installer, root, UNINSTALL, {"FAULT_STOP_AT": point, "FAULT_REPORT": report})
                if wait_until_stopped(process):
                    process.send_signal(SIGNALS[number % len(SIGNALS)])
                    process.send_signal(signal.SIGCONT)
                    code = process.wait(timeout=120)
                    expected = 0 if committed(call.step) else 3
                    if code != expected:
                        problems.append("exit code %d, expected %d" % (code, expected))
                    problems += final_problems(root, code, before, tmp_before)
                else:
                    process.kill()
                    code = process.wait()
                    problems.append("the run never reached its stop point")

            hit = read_report(report)
            if not hit or hit[0].key(root) != call.key(counting):
                problems.append("the point fell on %s instead" % (str(hit[0].key(root)) if hit else "no call"))

            shutil.rmtree(root, ignore_errors=True)
            return call, code, problems, states

        results = run_parallel(trial, list(enumerate(points)), jobs)
    finally:
        scratch.remove()

    rows = collections.Counter((call.step, "exit %d" % code, "held" if not problems else "NOT HELD")
                               for call, code, problems, _ in results)
    order = {c.step: c.number for c in reversed(calls)}
    print_table("By step:", [[step, code, held, n] for (step, code, held), n in
                             sorted(rows.items(), key=lambda r: (order[r[0][0]], r[0][1:]))], ["", "", "", "runs"])

    if proof == "kills":
        states = collections.Counter(s for _, _, _, item_states in results for s in item_states)
        print("Items right after the kills: " + ", ".join("%s %d" % kv for kv in states.most_common()) + ".")

    failures = [r for r in results if r[2]]
    for call, code, problems, _ in failures[:10]:
        print("NOT HELD: call %d, %s in %s on %s: exit %d; %s"
              % (call.number, call.op, call.step, call.path, code, "; ".join(problems)))

    title = {"sweep": "Removal fault sweep: %d calls counted, %d fault points tried, %d held",
             "kills": "Removal interruptions: %d calls counted, %d runs killed, %d held, every next removal complete",
             "signals": "Removal signals: %d calls counted, %d signalled runs, %d held"}[proof]
    if proof == "kills" and failures:
        title = title.replace(", every next removal complete", "")
    print((title + " (%.0f s).") % (len(calls), len(results), len(results) - len(failures), time.monotonic() - started))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
