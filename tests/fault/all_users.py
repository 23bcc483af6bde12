"""A proof of the installation for every user: runs another proof of this folder (sweep.py, interrupt.py,
crash_states.py) with FAULT_ALL_USERS=1, so that each of its runs installs with /ALLUSERS, as root, in a
mount namespace of its own where the run's home/Library is mounted on /Library (installruns.py). The
machine's own /Library, an empty folder where it is not macOS, serves only as the mount point. Its
figures are the proof's own, each line beginning "For every user: ".

Usage: all_users.py INSTALLER SHIM ARCHIVE PROOF [PROOF'S ARGUMENTS...]
"""

import os
import subprocess
import sys


def main():
    if os.geteuid() != 0:
        print("For every user: needs root, for /ALLUSERS and the mount namespaces")
        return 1

    os.makedirs("/Library", exist_ok=True)
    installer, shim, archive, proof = sys.argv[1:5]
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), proof)
    env = dict(os.environ, FAULT_ALL_USERS="1")
    process = subprocess.Popen([sys.executable, script, installer, shim, archive] + sys.argv[5:], env=env,
                               stdout=subprocess.PIPE, text=True)

    for line in process.stdout:
        print("For every user: " + line, end="", flush=True)

    return process.wait()


if __name__ == "__main__":
    sys.exit(main())
