"""Runs of the installer's maintenance modes (/VERIFY, /UNINSTALL /S) in throwaway homes, beside the
installations of installruns, and what is checked after a removal.

A template holds an older installation with the user's files in and around it, installed over once
more, so that its four items are the payload's and the user's files beside them are what they were.
"""

import os
import subprocess

import payload_items
from installruns import (DOCUMENTS_FOLDER, VST3_FOLDER, check_payload_installed, remove_carried_entries,
                         differences, fault_report, make_template, outside_items, run_environment, snapshot)

VERIFY = ["/VERIFY"]
UNINSTALL = ["/UNINSTALL", "/S"]

# The folders a removal takes away when they are left empty, inner first.
VENDOR_FOLDERS = [DOCUMENTS_FOLDER, os.path.dirname(DOCUMENTS_FOLDER)]


def start_mode(installer, root, arguments, environment=None, stdout=subprocess.DEVNULL):
    """Starts the installer with these arguments in the run's home; with an environment, under the fault
    shim watching the run's root and reporting its faults to fault_report (root)."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("FAULT_")}
    env.update(run_environment(root))

    if environment:
        env.update({"LD_PRELOAD": installer.shim, "FAULT_PATH": root, "FAULT_REPORT": fault_report(root)})
        env.update(environment)

    return subprocess.Popen([installer.executable] + arguments, env=env, stdout=stdout, stderr=subprocess.DEVNULL)


def run_mode(installer, root, arguments, environment=None, timeout=300):
    """Runs the installer to its end; returns its exit code and what it printed on standard output."""
    process = start_mode(installer, root, arguments, environment, subprocess.PIPE)
    try:
        output, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    return process.returncode, output.decode("utf-8", errors="replace")


def installed_template(installer, scratch):
    """A template whose items are the payload's, over an older installation; None when installing failed."""
    template = make_template(scratch)

    if installer.run(template) != 0 or check_payload_installed(installer, snapshot(os.path.join(template, "home"))):
        print("the installation that the template needs failed")
        return None

    # What the installation carried over of the user's is taken away, so that the items are the payload's alone.
    remove_carried_entries(os.path.join(template, "home"))

    return template


def without_vendor_folders(entries):
    """The entries with the vendor's folders taken out where nothing of the user's is left in them."""
    result = dict(entries)

    for folder in VENDOR_FOLDERS:
        if folder in result and not any(p.startswith(folder + "/") for p in result):
            del result[folder]

    return result


def removed_state(before):
    """What a home holds after a complete removal: everything but the four items."""
    return without_vendor_folders(outside_items(before))


def judge_removal(root, code, before):
    """What is wrong after a removal that ended with this code: with 3 every item and everything around it
    as it was, with 0 every item gone and everything around it kept; nothing left in the temporary folder
    either way."""
    if code not in (0, 3):
        return ["exit code %d" % code]

    expected = before if code == 3 else removed_state(before)
    return differences(root, expected, outside_items(expected), "not as it was" if code == 3 else "not gone")


def vst3_argument(root, vst3_folder=VST3_FOLDER):
    return "/VST3DIR=" + os.path.join(root, "home", vst3_folder)


def item_paths(home, vst3_folder=VST3_FOLDER):
    return payload_items.destinations(os.path.join(home, vst3_folder), home)
