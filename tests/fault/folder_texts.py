"""Odd folder texts given with /VST3DIR= to the real executable, over an older installation: each is
used exactly as given or refused with exit code 3 before anything is touched. A refused run must leave
every destination, the files around them and the temporary folder as they were; an accepted one installs
the bundle into exactly the folder that the text names, as the shell resolves it.

Usage: folder_texts.py INSTALLER SHIM ARCHIVE
"""

import os
import shutil
import subprocess
import sys

from installruns import (Installer, Scratch, run_environment, check_payload_installed, judge, make_older_installation,
                         snapshot)

REFUSED = None

# The folder text after the home folder, and where the bundle's folder must be relative to the home
# folder (REFUSED: exit 3, nothing touched). "Link" points to "Deep/Sub" inside the home folder.
CASES = [
    ("a tab",                        b"/My\tPlug",                  REFUSED),
    ("a line feed",                  b"/My\nPlug",                  REFUSED),
    ("a carriage return",            b"/My\rPlug",                  REFUSED),
    ("a delete character",           b"/My\x7fPlug",                REFUSED),
    ("a C1 control (U+0085)",        b"/My\xc2\x85Plug",            REFUSED),
    ("a double quote and a space",   b'/My "Plug',                  REFUSED),
    ("a double quote",               b'/My"Plug',                   REFUSED),
    ("a byte that is not UTF-8",     b"/My\xffPlug",                REFUSED),
    ("an overlong slash",            b"/My\xc0\xafPlug",            REFUSED),
    (".. after a missing folder",    b"/Missing/../VST3",           REFUSED),
    (".. after a symbolic link",     b"/Link/../VST3",              "Deep/VST3"),
    ("two .. after the link",        b"/Link/../../Up",             "Up"),
    ("spaces and UTF-8",             "/Mój Plug-Ins/VST 3".encode(), "Mój Plug-Ins/VST 3"),
    ("a trailing slash",             b"/Plain/",                    "Plain"),
]


def run(installer, root, folder_bytes):
    home = os.path.join(root, "home")
    env = {k: v for k, v in os.environ.items() if not k.startswith("FAULT_")}
    env.update(run_environment(root))
    argument = b"/VST3DIR=" + os.fsencode(home) + folder_bytes
    return subprocess.run([installer.executable, "/S", "/ACCEPTLICENSE", argument], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300).returncode


def main():
    installer = Installer(sys.argv[1], sys.argv[2], sys.argv[3])
    scratch = Scratch(1, 6 * os.path.getsize(installer.archive))
    failures = 0

    try:
        template = scratch.new_root()
        home = os.path.join(template, "home")
        make_older_installation(home)
        os.makedirs(os.path.join(home, "Deep/Sub"))
        os.symlink("Deep/Sub", os.path.join(home, "Link"))
        before = snapshot(home)

        for description, folder, expected in CASES:
            root = scratch.new_root(template)
            code = run(installer, root, folder)
            entries = snapshot(os.path.join(root, "home"))

            if expected is REFUSED:
                problems = ["exit code %d, expected 3" % code] if code != 3 else judge(root, 3, before, {})
            elif code != 0:
                problems = ["exit code %d, expected 0" % code]
            else:
                problems = check_payload_installed(installer, entries, vst3_folder=expected)

            print("  %-30s %-14s %s" % (description, "refused" if code == 3 else "exit %d" % code,
                                        "held" if not problems else "NOT HELD: " + "; ".join(problems)))
            failures += bool(problems)
            shutil.rmtree(root, ignore_errors=True)
    finally:
        scratch.remove()

    print("Folder texts: %d cases, %d held." % (len(CASES), len(CASES) - failures))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
