"""Hostile archives through the real installer: each case of archives.py, made as long as the embedded
payload, takes the payload's place in a copy of the installer, which then runs a silent installation over
an older one under the fault shim's log. Every hostile archive must be refused with exit code 3, with no
file-system change outside the extraction folder, the older installation untouched and the temporary folder
empty; the valid archive must install (which shows that the copies really carry the case).

Usage: hostile_installs.py INSTALLER SHIM ARCHIVE
"""

import errno
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "fault"))

import archives  # noqa: E402
from installruns import (Installer, Scratch, WORK_FOLDER_PREFIX, describe_difference, job_count,  # noqa: E402
                         make_template, read_log, run_parallel, snapshot)

CHANGING_OPS = "mkdir,open_write,write,rename,unlink,rmdir,chmod,symlink"


def run_copy(installer, root, environment):
    """Runs a copy of the installer that this process has just written. A child that another thread forks
    meanwhile holds the copy open for writing until it executes, and while it does the copy cannot start
    (ETXTBSY); that passes within moments."""
    for _ in range(100):
        try:
            return installer.run(root, environment)
        except OSError as error:
            if error.errno != errno.ETXTBSY:
                raise
            time.sleep(0.01)

    return installer.run(root, environment)


def main():
    executable, shim, payload_path = sys.argv[1:4]

    with open(executable, "rb") as f:
        program = f.read()
    with open(payload_path, "rb") as f:
        payload = f.read()

    offset = program.find(payload)
    if offset < 0 or program.find(payload, offset + 1) >= 0:
        print("the payload does not appear exactly once in the installer")
        return 1

    jobs = job_count()
    scratch = Scratch(jobs, 3 * len(payload))
    # The copies of the installer go where programs may run, which a RAM disk may not allow.
    programs = tempfile.mkdtemp(prefix="installer-hostile-")

    try:
        template = make_template(scratch)
        before = snapshot(os.path.join(template, "home"))

        def attempt(case):
            name, entries, options = case
            copy = os.path.join(programs, name)
            with open(copy, "wb") as f:
                f.write(program[:offset] + archives.archive(entries, len(payload), **options)
                        + program[offset + len(payload):])
            os.chmod(copy, 0o755)

            root = scratch.new_root(template)
            log = os.path.join(root, "calls.log")
            code = run_copy(Installer(copy, shim, payload_path), root, {"FAULT_OPS": CHANGING_OPS, "FAULT_PATH": "/",
                                                                        "FAULT_LOG": log})
            os.remove(copy)
            problems = []
            expected = 0 if name == "valid" else 3

            if code != expected:
                problems.append("exit code %d, expected %d" % (code, expected))

            if name != "valid":
                # The caches folder, with the installer's private folder and the installation lock in it, and
                # the state folder, where the run's journal lies, are the only things a refused archive may touch.
                allowed = (os.path.join(root, "tmp", WORK_FOLDER_PREFIX), os.path.join(root, "cache"),
                           os.path.join(root, "state"))
                outside = [c for c in read_log(log)
                           if not all(p.startswith(allowed) for p in (c.path, c.second) if p)]
                if outside:
                    problems.append("changed outside the extraction folder: " + ", ".join(
                        "%s %s" % (c.op, c.path) for c in outside[:3]))

                difference = describe_difference(before, snapshot(os.path.join(root, "home")))
                if difference:
                    problems.append("the home folder changed: " + difference)

            left = os.listdir(os.path.join(root, "tmp"))
            if left:
                problems.append("left in the temporary folder: " + ", ".join(left))

            shutil.rmtree(root, ignore_errors=True)
            return name, code, problems

        results = run_parallel(attempt, list(archives.cases()), jobs)
    finally:
        scratch.remove()
        shutil.rmtree(programs, ignore_errors=True)

    for name, code, problems in results:
        print("  %-38s exit %d%s" % (name, code, "  NOT HELD: " + "; ".join(problems) if problems else ""))

    failures = sum(1 for _, _, problems in results if problems)
    print("Hostile archives: %d cases through the installer, %d held." % (len(results), len(results) - failures))
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
