#!/usr/bin/env bash
# A removal and the installation's record, through the real executable in a throwaway home: the record
# goes with the removal's commit, and a removal whose record cannot be deleted (its folder on a read-only
# file system) ends 3 with its reason, the next run finishing it; the record's folder is known by what it
# is on the disk, so a removal through a link to it removes the installation and its record; and a
# bundle is installed only with its Info.plist and its executable, so what a removal kept of it is no
# installation for /STATUS or a second removal.
# Skips with 77: it needs root for the read-only mount.
# A proof: tools/prove.sh runs it too.
set -uo pipefail

: "${INSTALLER:?}"
source "$(dirname "$0")/checks.sh"
[ "$(id -u)" -eq 0 ] || { echo "removal-record: skipped, not root"; exit 77; }
source "$(dirname "$0")/home-runs.sh"

installed() { python3 -c 'import json, sys; print(json.load(sys.stdin)["installed"])' < "$stdout"; }
last_line() { tail -n 1 "$log" 2> /dev/null; }

# The record cannot be deleted while its journal can be written (the journals' folder, inside the
# record's, mounted writable over a read-only one): the removal commits, cannot delete the record, and
# says so with exit 3.
new_home read-only-state
journals="$state/KORVEL SOLAR CANYON Installer journals"
mkdir -m 700 "$home/journals" "$journals"
mount --bind "$state" "$state" && mount -o remount,bind,ro "$state" && mount --bind "$home/journals" "$journals"
expect_code 3 /UNINSTALL /S
grep -qF "outcome: folderNotWritable (partNotDeleted) at \"$state\"" "$log" || fail "the record's folder and the step are not named: $(tail -n 2 "$log")"
grep -qF "What is left is in $state. Run the removal again" "$stderr" || fail "the removal's line: $(cat "$stderr")"
[ ! -e "$bundle" ] || fail "the bundle stayed"
umount "$journals"
umount "$state"
mv "$home/journals/"* "$journals/"
expect_code 0 /STATUS
[ "$(installed)" = False ] || fail "once the folder is writable, /STATUS says installed: $(cat "$stdout")"
[ ! -e "$record" ] || fail "the next run did not finish the removal's deletion of the record"

# The whole state folder read-only: no journal can be written beside the record, so the removal is
# refused before anything changes, naming the folder; once it is writable, a removal ends 0.
new_home read-only-journals
mount --bind "$state" "$state" && mount -o remount,bind,ro "$state"
expect_code 3 /UNINSTALL /S
grep -qF "Nothing was removed" "$stderr" || fail "a removal without a journal says: $(cat "$stderr")"
grep -qF "$state" "$stderr" || fail "a removal without a journal does not name the state folder: $(cat "$stderr")"
[ -e "$bundle/Contents/Info.plist" ] && [ -e "$record" ] || fail "a removal without a journal changed the installation"
umount "$state"
expect_code 0 /UNINSTALL /S
[ ! -e "$bundle" ] && [ ! -e "$record" ] || fail "the removal once the state folder is writable left the installation"

# Through a link to the recorded folder: removed, the record with it.
new_home through-a-link
ln -s "$vst3" "$home/home/VST3 link"
expect_code 0 /UNINSTALL /S "/VST3DIR=$home/home/VST3 link"
[ ! -e "$bundle" ] || fail "the bundle stayed after a removal through a link"
[ ! -e "$record" ] || fail "the record stayed after a removal through a link"
[ "$(last_line)" = "result: 0 none" ] || fail "the removal through a link ends $(last_line)"

# A changed Info.plist is kept: what is left is no installation, and a second removal finds nothing.
new_home kept-plist
echo "<plist>changed by hand</plist>" > "$bundle/Contents/Info.plist"
expect_code 0 /UNINSTALL /S
grep -qxF "kept $bundle/Contents/Info.plist" "$stdout" || fail "the changed Info.plist was not kept: $(cat "$stdout")"
expect_code 0 /STATUS
[ "$(installed)" = False ] || fail "what the removal kept counts as installed: $(cat "$stdout")"
expect_code 0 /UNINSTALL /S
[ "$(last_line)" = "result: 0 nothingInstalled" ] || fail "the second removal ends $(last_line)"
[ -f "$bundle/Contents/Info.plist" ] || fail "the second removal took the kept Info.plist"

# So is the user's own build of the executable: without its Info.plist the bundle is no installation.
new_home kept-executable
executable="$bundle/Contents/MacOS/Solar Canyon"
echo "the user's own build" > "$executable"
expect_code 0 /UNINSTALL /S
grep -qxF "kept $bundle/Contents/MacOS" "$stdout" || fail "the changed executable's folder was not kept: $(cat "$stdout")"
[ ! -e "$bundle/Contents/Info.plist" ] || fail "the removal kept the placed Info.plist beside the changed executable"
expect_code 0 /STATUS
[ "$(installed)" = False ] || fail "a kept executable without its Info.plist counts as installed: $(cat "$stdout")"
expect_code 0 /UNINSTALL /S
[ "$(last_line)" = "result: 0 nothingInstalled" ] || fail "the second removal after a kept executable ends $(last_line)"
[ -f "$executable" ] || fail "the second removal took the kept executable"

# A removal aimed at a copy of the bundle in another folder, which no record names, keeps the record of
# the installation in the default folder.
new_home copy-elsewhere
copy="$home/home/Copies"
mkdir -p "$copy"
cp -a "$bundle" "$copy/"
expect_code 0 /UNINSTALL /S "/VST3DIR=$copy"
[ ! -e "$copy/Solar Canyon.vst3" ] || fail "the removal of the copy left it"
recorded_folder=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["vst3Folder"])' "$record" 2> /dev/null)
[ "$recorded_folder" = "$vst3" ] || fail "the removal of a copy elsewhere took the record of $vst3: '$recorded_folder'"
[ -f "$bundle/Contents/Info.plist" ] || fail "the removal of a copy elsewhere took the recorded bundle"

finish removal-record
