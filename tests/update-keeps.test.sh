#!/usr/bin/env bash
# An update keeps what is the user's, through the real executable in throwaway homes: presets and notes
# inside the items are carried into the new ones, a placed file the user changed is replaced and named,
# and what the deletion of the previous items must leave (a file system mounted inside the bundle, a
# folder of the same file system bound there, one bound or remounted read-only) stays with the user's
# files in it, named, and no later run is locked out by it. The mounts are made in a mount namespace of
# the script's own.
# Skips with 77: it needs root for the mounts.
# A proof: tools/prove.sh runs it too.
set -uo pipefail

: "${INSTALLER:?}"
[ "$(id -u)" -eq 0 ] || { echo "update-keeps: skipped, not root"; exit 77; }

if [ -z "${UPDATE_KEEPS_NAMESPACE:-}" ]; then
    UPDATE_KEEPS_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/home-runs.sh"

update() { expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"; }

holds() {   # holds FILE TEXT WHAT
    [ "$(cat "$1" 2> /dev/null)" = "$2" ] || fail "$3: $1 holds '$(cat "$1" 2> /dev/null)'"
}

leftovers() { find "$vst3" "$(dirname "$instructions")" -maxdepth 1 \( -name '*.old-*' -o -name '*.new-*' \) | sort; }

# Later runs are not locked out: the status and another update end 0.
not_locked_out() {
    expect_code 0 /STATUS
    update
    [ "$(tail -n 1 "$log")" = "result: 0 none" ] || fail "$1: the next update ends $(tail -n 1 "$log")"
}

# Presets, notes and a changed placed file: the first two carried, the third replaced and named.
new_home carried
mkdir -p "$resources/Presets"
echo "warm pad" > "$resources/Presets/Warm Pad.preset"
chmod 0600 "$resources/Presets/Warm Pad.preset"
echo "my notes" > "$instructions/EN/notes.txt"
changelog="$resources/CHANGELOG_PL_EN.txt"
placed=$(sha256sum < "$changelog")
echo "edited by the user" > "$changelog"
update
holds "$resources/Presets/Warm Pad.preset" "warm pad" "the preset was not carried"
[ "$(stat -c %a "$resources/Presets/Warm Pad.preset")" = 600 ] || fail "the preset lost its permissions"
holds "$instructions/EN/notes.txt" "my notes" "the notes were not carried"
[ "$(sha256sum < "$changelog")" = "$placed" ] || fail "the changed file was not replaced by the new one"
grep -qxF "replaced $changelog" "$stdout" || fail "standard output does not name the replaced file: $(cat "$stdout")"
grep -qF "replaced $changelog" "$log" || fail "the log does not name the replaced file"
grep -qF "replaced" <(grep -v CHANGELOG "$stdout") && fail "something else was named replaced: $(cat "$stdout")"
[ -z "$(leftovers)" ] || fail "the update left $(leftovers)"
# What was carried is the user's: a removal keeps it.
expect_code 0 /UNINSTALL /S
grep -qxF "kept $resources/Presets" "$stdout" || fail "the removal did not keep the carried presets: $(cat "$stdout")"
holds "$resources/Presets/Warm Pad.preset" "warm pad" "the removal took the carried preset"

# A file system mounted at the presets: its files reach the new bundle and stay on it, untouched.
new_home mounted
mkdir -p "$resources/Presets"
mount -t tmpfs -o size=1m tmpfs "$resources/Presets"
echo "on its own drive" > "$resources/Presets/Drive.preset"
update
holds "$resources/Presets/Drive.preset" "on its own drive" "the mounted preset was not carried"
old=$(leftovers)
holds "$old/Contents/Resources/Presets/Drive.preset" "on its own drive" "the deletion went into the mounted file system"
grep -qF "kept $old" "$stderr" || fail "the previous bundle that stays is not named: $(cat "$stderr")"
not_locked_out "a mount inside"
umount "$old/Contents/Resources/Presets"

# A folder of the same file system bound at the presets: the deletion does not empty it.
new_home bound
mkdir -p "$resources/Presets" "$home/home/My Presets"
echo "bound here" > "$home/home/My Presets/Bound.preset"
mount --bind "$home/home/My Presets" "$resources/Presets"
update
holds "$home/home/My Presets/Bound.preset" "bound here" "the deletion went into the bound folder"
holds "$resources/Presets/Bound.preset" "bound here" "the bound preset was not carried"
old=$(leftovers)
grep -qF "kept $old" "$stderr" || fail "the previous bundle that stays is not named: $(cat "$stderr")"
not_locked_out "a bind mount inside"
umount "$old/Contents/Resources/Presets"

# Read-only: a folder bound read-only, and a file system remounted read-only.
for kind in bound-read-only remounted-read-only; do
    new_home "$kind"
    mkdir -p "$resources/Presets"
    if [ "$kind" = bound-read-only ]; then
        mkdir -p "$home/home/My Presets"
        echo "read-only" > "$home/home/My Presets/Fixed.preset"
        mount --bind "$home/home/My Presets" "$resources/Presets"
        mount -o remount,bind,ro "$resources/Presets"
    else
        mount -t tmpfs -o size=1m tmpfs "$resources/Presets"
        echo "read-only" > "$resources/Presets/Fixed.preset"
        mount -o remount,ro "$resources/Presets"
    fi
    update
    holds "$resources/Presets/Fixed.preset" "read-only" "$kind: the preset was not carried"
    old=$(leftovers)
    holds "$old/Contents/Resources/Presets/Fixed.preset" "read-only" "$kind: the preset's own folder lost it"
    grep -qF "kept $old" "$stderr" || fail "$kind: the previous bundle that stays is not named: $(cat "$stderr")"
    grep -q folderNotWritable "$log" && fail "$kind: a writable folder was refused: $(tail -n 2 "$log")"
    not_locked_out "$kind"
    umount "$old/Contents/Resources/Presets"
done

finish update-keeps
