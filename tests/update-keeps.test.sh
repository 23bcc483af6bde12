#!/usr/bin/env bash
# An update keeps what is the user's, through the real executable in throwaway homes: presets and notes
# inside the items are carried into the new ones, and a placed file the user changed is replaced and
# named.
set -uo pipefail

: "${INSTALLER:?}"

source "$(dirname "$0")/checks.sh"

stdout="$scratch/stdout"
stderr="$scratch/stderr"
log="$scratch/run.log"

# new_home NAME: a throwaway home with SOLAR CANYON installed in its default VST3 folder.
new_home() {
    home="$scratch/$1"
    mkdir -p "$home/home" "$home/tmp"
    vst3="$home/home/Library/Audio/Plug-Ins/VST3"
    bundle="$vst3/Solar Canyon.vst3"
    resources="$bundle/Contents/Resources"
    instructions="$home/home/Library/Application Support/KORVEL/SOLAR CANYON/Instructions"
    expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
}

run() {
    rm -f "$log"
    HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" \
        XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" LANG=C \
        "$INSTALLER" "$@" "/LOG=$log" > "$stdout" 2> "$stderr"
}

update() { expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"; }

holds() {   # holds FILE TEXT WHAT
    [ "$(cat "$1" 2> /dev/null)" = "$2" ] || fail "$3: $1 holds '$(cat "$1" 2> /dev/null)'"
}

leftovers() { find "$vst3" "$(dirname "$instructions")" -maxdepth 1 \( -name '*.old-*' -o -name '*.new-*' \) | sort; }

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

finish update-keeps
