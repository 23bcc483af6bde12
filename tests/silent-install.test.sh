#!/usr/bin/env bash
# The real executable's silent mode, in a throwaway home: exit codes, what gets installed, and failed
# runs (made to fail at the file-system call boundary) that leave every destination as it was.
set -uo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
shim="$BUILD_DIR/tests/fault/fault_shim.so"
archive="$BUILD_DIR/resources/backend.exe"
source "$(dirname "$0")/checks.sh"

new_home() {
    home="$scratch/home.$1"
    rm -rf "$home"
    mkdir -p "$home/home" "$home/tmp"
    vst3="$home/home/Library/Audio/Plug-Ins/VST3"
    components="$home/home/Library/Audio/Plug-Ins/Components"
    documents="$home/home/Library/Application Support/KORVEL/SOLAR CANYON"
}

run() {
    HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" "$INSTALLER" "$@"
}

# Every installed file matches its manifest digest.
check_installed() {
    python3 "$(dirname "$0")/fault/payload_items.py" sums "$archive" "$vst3" "$home/home" > "$home/sums"
    sha256sum --quiet -c "$home/sums" || fail "installed files differ from the manifest ($1)"
    [ "$(wc -l < "$home/sums")" -eq "$(unzip -Z1 "$archive" | grep -vc '^manifest.json$')" ] || fail "manifest size ($1)"
}

check_clean() {
    local leftovers
    leftovers=$(find "$home/home" \( -name '*.new-*' -o -name '*.old-*' \) | head -n 3)
    [ -z "$leftovers" ] || fail "transient siblings left ($1): $leftovers"
    [ -z "$(ls -A "$home/tmp")" ] || fail "temporary folder not empty ($1): $(ls "$home/tmp")"
}

# The refused and the accepted silent runs.
new_home refused
expect_code 2 /S
[ -z "$(find "$home/home" "$home/tmp" -mindepth 1 | head -n 1)" ] || fail "/S alone created files"
expect_code 2 /S /acceptlicense "/VST3DIR=$vst3"
[ ! -e "$vst3" ] || fail "/acceptlicense in lower case installed"
expect_code 3 /S /ACCEPTLICENSE
[ -z "$(find "$home/home" "$home/tmp" -mindepth 1 | head -n 1)" ] || fail "no /VST3DIR= created files"

new_home install
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
check_installed "first installation"
check_clean "first installation"
for executable in "$vst3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" "$components/Solar Canyon.component/Contents/MacOS/Solar Canyon"; do
    [ "$(stat -c %a "$executable")" = 755 ] || fail "$executable is $(stat -c %a "$executable")"
done

new_home lower-case-switch
expect_code 0 /s /ACCEPTLICENSE "/VST3DIR=$vst3"
check_installed "/s in lower case"

# Failed runs over an earlier installation: every destination stays byte for byte as it was.
prepare_previous() {
    new_home "$1"
    mkdir -p "$vst3/Solar Canyon.vst3/Contents/MacOS" "$components/Solar Canyon.component/Contents" "$documents/Instructions/EN"
    echo "old vst3" > "$vst3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon"
    echo "old au" > "$components/Solar Canyon.component/Contents/Info.plist"
    echo "old manual" > "$documents/Instructions/EN/Manual.pdf"
    echo "old notices" > "$documents/THIRD_PARTY_NOTICES.txt"
    echo "user presets" > "$documents/Presets.txt"
    (cd "$home/home" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+ | awk '{$6=""; print}' > "$home/before.list"
     find . -type f -print0 | sort -z | xargs -0 sha256sum > "$home/before.sums")
}

check_unchanged() {
    (cd "$home/home" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+ | awk '{$6=""; print}' > "$home/after.list"
     find . -type f -print0 | sort -z | xargs -0 sha256sum > "$home/after.sums")
    diff -q "$home/before.sums" "$home/after.sums" >/dev/null || fail "files changed ($1): $(diff "$home/before.sums" "$home/after.sums" | head -n 4)"
    # Parent folders made while staging may remain; nothing else may appear.
    diff "$home/before.list" "$home/after.list" | grep '^>' | grep -v ' \./Library' && fail "new entries ($1)"
    check_clean "$1"
}

failing_run() {
    local what=$1 ops=$2 path=$3 at=$4
    prepare_previous "$what"
    FAULT_OPS="$ops" FAULT_PATH="$path" FAULT_AT="$at" FAULT_REPORT="$home/faults.report" LD_PRELOAD="$shim" \
        HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" "$INSTALLER" /S /ACCEPTLICENSE "/VST3DIR=$vst3"
    local code=$?
    grep -q $'^failed\t' "$home/faults.report" 2>/dev/null || fail "$what: the shim never failed the call"
    [ "$code" -eq 3 ] || fail "$what exited $code, expected 3"
    check_unchanged "$what"
}

failing_run "swap failure on the third item" rename ".new-" 3
failing_run "swap failure moving the second item aside" rename "Solar Canyon.component" 1
failing_run "verification failure on the VST3 executable" open_read "Plug-Ins/VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" 1
failing_run "mode of a staged Audio Unit file refused" chmod "Solar Canyon.component/Contents" 1
failing_run "staging copy failure" open_write "THIRD_PARTY_NOTICES.txt.new-" 1
failing_run "extraction failure" open_write "KORVEL-Native-" 5

finish "silent installation"
