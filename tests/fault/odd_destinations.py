"""Odd destinations: silent installations over an older one where the VST3 folder or a destination is a
symbolic link, lies on another file system (a tmpfs, also a full one and a read-only one, where the machine
lets us mount), or lies behind a regular file. Whatever happens must lose nothing and report truly: exit 0
only with the payload installed where the paths lead and everything else as it was, exit 3 only with
everything as it was, and the temporary folder empty either way.

Usage: odd_destinations.py INSTALLER SHIM ARCHIVE
"""

import os
import shutil
import subprocess
import sys
import zipfile

import payload_items
from installruns import (COMPONENTS_FOLDER, DOCUMENTS_FOLDER, VST3_FOLDER, Installer, Scratch,
                         check_payload_installed, describe_difference, faults_not_made, make_template, outside_items,
                         snapshot)

BUNDLE = payload_items.ITEMS[0].installed


class Setting:
    """One case: the VST3 folder to name on the command line (relative to home), the folder it really is
    (where the bundle lands), the exit code that tells the truth, and a fault to inject, if any."""

    def __init__(self, vst3, expected, real_vst3=None, fault=None):
        self.vst3 = vst3
        self.real_vst3 = real_vst3 or vst3
        self.expected = expected
        self.fault = fault


def failing_verification(prepare):
    """The same case with the installed VST3 executable unreadable, so verification fails after the swap; the
    run reads it in the folder a linked VST3 folder leads to."""
    def prepare_failing(home):
        setting = prepare(home)
        executable = os.path.join(home, payload_items.plugin_executables(setting.real_vst3 or setting.vst3)[0])
        return Setting(setting.vst3, 3, setting.real_vst3,
                       {"FAULT_OPS": "open_read", "FAULT_AT": "1", "FAULT_PATH": executable})
    return prepare_failing


def move_vst3_folder(home, target):
    """Moves the older installation's VST3 folder to `target` (relative to home) and links it back."""
    os.makedirs(os.path.dirname(os.path.join(home, target)), exist_ok=True)
    shutil.move(os.path.join(home, VST3_FOLDER), os.path.join(home, target))
    os.symlink(os.path.join(home, target), os.path.join(home, VST3_FOLDER))


class Mounts:
    def __init__(self):
        self.points = []
        self.allowed = self.try_mount()

    @staticmethod
    def try_mount():
        probe = os.path.join(os.environ.get("TMPDIR", "/tmp"), "odd-destinations-mount-probe-%d" % os.getpid())
        os.makedirs(probe, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", probe],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if mounted:
            subprocess.run(["umount", probe])
        os.rmdir(probe)
        return mounted

    def tmpfs(self, folder, options):
        """Mounts a tmpfs on `folder`, keeping what the folder held."""
        held = folder + ".held"
        shutil.move(folder, held)
        os.makedirs(folder)
        writable = ",".join(o for o in options.split(",") if o != "ro")
        subprocess.run(["mount", "-t", "tmpfs", "-o", writable, "tmpfs", folder], check=True)
        self.points.append(folder)

        for name in os.listdir(held):
            source = os.path.join(held, name)
            if os.path.isdir(source) and not os.path.islink(source):
                shutil.copytree(source, os.path.join(folder, name), symlinks=True)
            else:
                shutil.copy2(source, os.path.join(folder, name), follow_symlinks=False)
        shutil.rmtree(held)

        if "ro" in options.split(","):
            subprocess.run(["mount", "-o", "remount,ro", folder], check=True)

    def release(self):
        for point in reversed(self.points):
            subprocess.run(["umount", "-l", point])
        self.points = []


def bundle_size(archive):
    with zipfile.ZipFile(archive) as z:
        return sum(i.file_size for i in z.infolist() if i.filename.startswith("VST3/"))


def cases(mounts, archive):
    """(title, prepare): prepare changes the older installation in a home folder and returns the Setting."""
    vst3 = VST3_FOLDER

    def linked_folder(home):
        move_vst3_folder(home, "Music/Plug-in Library/VST3")
        return Setting(vst3, 0, "Music/Plug-in Library/VST3")

    def linked_bundle(home):
        # The user links the bundle to a build of their own, which must survive whatever happens.
        own = os.path.join(home, "Developer/Solar Canyon build/" + BUNDLE)
        shutil.move(os.path.join(home, vst3, BUNDLE), own)
        os.symlink(own, os.path.join(home, vst3, BUNDLE))
        return Setting(vst3, 0)

    def dangling_bundle(home):
        # A link to a drive that is not mounted now.
        shutil.rmtree(os.path.join(home, vst3, BUNDLE))
        os.symlink("/Volumes/Plug-in Drive/" + BUNDLE, os.path.join(home, vst3, BUNDLE))
        return Setting(vst3, 0)

    def dangling_folder(home):
        shutil.rmtree(os.path.join(home, vst3))
        os.symlink("/Volumes/Plug-in Drive/VST3", os.path.join(home, vst3))
        return Setting(vst3, 3)

    def through_regular_file(home):
        with open(os.path.join(home, "Plug-ins.txt"), "w") as f:
            f.write("a file where a folder is expected\n")
        return Setting("Plug-ins.txt/VST3", 3)

    def components_a_file(home):
        shutil.rmtree(os.path.join(home, COMPONENTS_FOLDER))
        with open(os.path.join(home, COMPONENTS_FOLDER), "w") as f:
            f.write("not a folder\n")
        return Setting(vst3, 3)

    def documents_behind_a_file(home):
        korvel = os.path.dirname(os.path.join(home, DOCUMENTS_FOLDER))
        shutil.rmtree(korvel)
        with open(korvel, "w") as f:
            f.write("not a folder\n")
        return Setting(vst3, 3)

    def inside_instructions(home):
        return Setting(DOCUMENTS_FOLDER + "/Instructions/VST3", 3)

    def on_tmpfs(options, expected):
        def prepare(home):
            mounts.tmpfs(os.path.join(home, vst3), options)
            return Setting(vst3, expected)
        return prepare

    yield "VST3 folder is a symbolic link to another folder", linked_folder
    yield "  ... and verification fails", failing_verification(linked_folder)
    yield "existing bundle is a symbolic link to the user's own build", linked_bundle
    yield "  ... and verification fails", failing_verification(linked_bundle)
    yield "existing bundle is a symbolic link to a drive that is not mounted", dangling_bundle
    yield "  ... and verification fails", failing_verification(dangling_bundle)
    yield "VST3 folder is a symbolic link to a drive that is not mounted", dangling_folder
    yield "VST3 folder path runs through a regular file", through_regular_file
    yield "Components folder is a regular file", components_a_file
    yield "documents folder lies behind a regular file", documents_behind_a_file
    yield "VST3 folder inside the installed Instructions folder", inside_instructions

    if mounts.allowed:
        small = 64 * 1024 + bundle_size(archive) // 2
        yield "VST3 folder on a tmpfs", on_tmpfs("size=256m", 0)
        yield "  ... and verification fails", failing_verification(on_tmpfs("size=256m", 0))
        yield "VST3 folder on a tmpfs too small for the new bundle", on_tmpfs("size=%d" % small, 3)
        yield "VST3 folder on a read-only tmpfs", on_tmpfs("size=256m,ro", 3)


def judge(installer, home, tmp, code, setting, before):
    problems = []

    if code != setting.expected:
        problems.append("exit code %d, expected %d" % (code, setting.expected))

    after = snapshot(home)
    left = os.listdir(tmp)
    if left:
        problems.append("left in the temporary folder: " + ", ".join(left))

    if code == 3:
        # Folders made on the way to the VST3 folder while staging stay, as they do after any rollback.
        made = {p for p in set(after) - set(before)
                if after[p][0] == "folder" and (setting.vst3 == p or setting.vst3.startswith(p + "/"))}
        difference = describe_difference(before, {p: e for p, e in after.items() if p not in made})
        if difference:
            problems.append("exit 3, but the home folder changed: " + difference)
    elif code == 0:
        problems += check_payload_installed(installer, after, setting.real_vst3)
        destinations = payload_items.destinations(setting.real_vst3)
        difference = describe_difference(outside_items(before, destinations), outside_items(after, destinations))
        if difference:
            problems.append("exit 0, but around the destinations: " + difference)
    else:
        problems.append("exit code %d" % code)

    return problems


def main():
    installer = Installer(*sys.argv[1:4])
    scratch = Scratch(1, 6 * os.path.getsize(installer.archive))
    mounts = Mounts()
    failures = 0

    try:
        template = make_template(scratch)

        for title, prepare in cases(mounts, installer.archive):
            root = scratch.new_root(template)
            home, tmp = os.path.join(root, "home"), os.path.join(root, "tmp")

            try:
                setting = prepare(home)
                before = snapshot(home)
                code = installer.run(root, setting.fault, vst3=os.path.join(home, setting.vst3))
                problems = judge(installer, home, tmp, code, setting, before) + faults_not_made(root, setting.fault)
            finally:
                mounts.release()

            failures += bool(problems)
            print("  %-70s exit %d%s" % (title, code, "  NOT HELD: " + "; ".join(problems) if problems else ""))
            shutil.rmtree(root, ignore_errors=True)
    finally:
        mounts.release()
        scratch.remove()

    if not mounts.allowed:
        print("  (no tmpfs cases: this machine does not let the test mount one)")

    print("Odd destinations: %d cases failed." % failures if failures else "Odd destinations: every case held.")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
