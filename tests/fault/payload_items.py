"""The four payload items, where each is installed and which file in it is the plug-in executable: the
scripts' one copy of the installer's table of items (a unit test holds the two to each other).

Run as a command, it prints what the scripts need:
  payload_items.py table                      the table as JSON
  payload_items.py sums ARCHIVE VST3 HOME     "digest  installed path" for every file of the archive's
                                              manifest, for sha256sum -c
"""

import collections
import json
import sys
import zipfile

DEFAULT_VST3_FOLDER = "Library/Audio/Plug-Ins/VST3"

# What a run names its extraction folder, and its staged copies and backups beside the destinations,
# each followed by a run identifier.
WORK_FOLDER_PREFIX = "KORVEL-Native-"
STAGED_MARKER = ".new-"
BACKUP_MARKER = ".old-"
TRANSIENT_MARKERS = (STAGED_MARKER, BACKUP_MARKER)

# The payload path, the kind, the folder it is installed below ("vst3" or "home"), the installed path
# below it, and the plug-in executable inside it (None for none).
Item = collections.namedtuple("Item", "payload_path kind root installed executable")

# In the order the transaction installs them.
ITEMS = [
    Item("VST3/Solar Canyon.vst3", "folder", "vst3", "Solar Canyon.vst3", "Contents/MacOS/Solar Canyon"),
    Item("AU/Solar Canyon.component", "folder", "home",
         "Library/Audio/Plug-Ins/Components/Solar Canyon.component", "Contents/MacOS/Solar Canyon"),
    Item("Documents/Instructions", "folder", "home",
         "Library/Application Support/KORVEL/SOLAR CANYON/Instructions", None),
    Item("Documents/THIRD_PARTY_NOTICES.txt", "file", "home",
         "Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt", None),
]


def destination(item, vst3_folder=DEFAULT_VST3_FOLDER, home=""):
    """Where an item is installed; relative to the home folder when home is empty."""
    base = vst3_folder if item.root == "vst3" else home
    return base + "/" + item.installed if base else item.installed


def destinations(vst3_folder=DEFAULT_VST3_FOLDER, home=""):
    return [destination(item, vst3_folder, home) for item in ITEMS]


def installed_path(manifest_path, vst3_folder=DEFAULT_VST3_FOLDER, home=""):
    """Where a manifest path is installed; None for a path outside every item."""
    for item in ITEMS:
        if item.kind == "folder" and manifest_path.startswith(item.payload_path + "/"):
            return destination(item, vst3_folder, home) + manifest_path[len(item.payload_path):]
        if item.kind == "file" and manifest_path == item.payload_path:
            return destination(item, vst3_folder, home)
    return None


def plugin_executables(vst3_folder=DEFAULT_VST3_FOLDER, home=""):
    return [destination(item, vst3_folder, home) + "/" + item.executable for item in ITEMS if item.executable]


def manifest_files(archive):
    with zipfile.ZipFile(archive) as payload:
        return json.loads(payload.read("manifest.json"))["files"]


def main(arguments):
    if arguments[:1] == ["table"]:
        print(json.dumps({"items": [item._asdict() for item in ITEMS], "defaultVst3Folder": DEFAULT_VST3_FOLDER,
                          "workFolderPrefix": WORK_FOLDER_PREFIX, "stagedMarker": STAGED_MARKER,
                          "backupMarker": BACKUP_MARKER}))
    elif arguments[:1] == ["sums"] and len(arguments) == 4:
        archive, vst3_folder, home = arguments[1:]
        for f in manifest_files(archive):
            print(f["sha256"] + "  " + installed_path(f["path"], vst3_folder, home))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
