#!/usr/bin/env bash
# The installation's record and the versions it decides on, through the real executable: what the record
# holds after an installation; the installed version, told by the VST3 bundle's Info.plist (XML or
# binary) and by the record only when the bundle cannot tell, against every state of the record, as
# /STATUS reports it and as the installation decides on it (a newer one is kept unless /ALLOWDOWNGRADE);
# and the record gone with a removal.
set -uo pipefail

: "${INSTALLER:?}"
source "$(dirname "$0")/checks.sh"

stderr="$scratch/stderr"
stdout="$scratch/stdout"

# use_home ROOT: the throwaway home, temporary, caches, state and other XDG folders of the runs that follow.
use_home() {
    home=$1
    vst3="$home/home/Library/Audio/Plug-Ins/VST3"
    record="$home/state/KORVEL SOLAR CANYON Installer/record.json"
    plist="$vst3/Solar Canyon.vst3/Contents/Info.plist"
}

run() {
    HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" \
        XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" LANG=C \
        "$INSTALLER" "$@" > "$stdout" 2> "$stderr"
}

field() { python3 -c 'import json, sys; print(eval("json.load(open(sys.argv[1]))" + sys.argv[2]))' "$record" "$1"; }

tree() { (cd "$home/home" && find . -printf '%p %s %m\n' | sort; cat "$record" 2> /dev/null) | sha256sum; }

# install_into ROOT: a fresh home with this version installed, and its record.
install_into() {
    use_home "$1"
    mkdir -p "$home/home" "$home/tmp"
    expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
}

install_into "$scratch/installed"
[ "$(stat -c %a "$record")" = 600 ] || fail "the record is $(stat -c %a "$record"), not 600"
[ "$(stat -c %a "$(dirname "$record")")" = 700 ] || fail "the record's folder is not 700"
[ "$(field '["version"]')" = 1.0.15 ] || fail "the record's version is $(field '["version"]')"
[ "$(field '["vst3Folder"]')" = "$vst3" ] || fail "the record's VST3 folder is $(field '["vst3Folder"]')"
[ "$(field '["files"].__len__()')" = 23 ] || fail "the record lists $(field '["files"].__len__()') files"
[ "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(sorted({f["mode"] for f in d["files"]}))' "$record")" = "['0644', '0755']" ] \
    || fail "the record's modes are not 0644 and 0755"
[ -z "$(ls -A "$home/state/KORVEL SOLAR CANYON Installer/KORVEL SOLAR CANYON Installer journals" 2> /dev/null)" ] || fail "a journal was left"

# set_bundle STATE: the installed bundle as the user left it. xml-V and binary-V: its Info.plist, with
# every key the installed one has, says version V in that form (a version that is not ASCII makes the
# binary form hold it as UTF-16); many-V is binary-V with 300 keys more, so that its references take two
# bytes; binary-nokey has no version; binary-damaged is cut short; noplist has no Info.plist; gone has no
# bundle at all.
set_bundle() {
    python3 - "$plist" "$1" <<'PY'
import os, plistlib, shutil, sys
path, state = sys.argv[1], sys.argv[2]
form, _, version = state.partition("-")
if form == "gone":
    shutil.rmtree(os.path.dirname(os.path.dirname(path)))
elif form == "noplist":
    os.remove(path)
else:
    data = plistlib.load(open(path, "rb"))
    if version == "nokey" or version == "damaged":
        del data["CFBundleShortVersionString"]
    else:
        data["CFBundleShortVersionString"] = version
    if form == "many":
        data.update({"KorvelSetting%03d" % i: "value %d" % i for i in range(300)})
    fmt = plistlib.FMT_XML if form == "xml" else plistlib.FMT_BINARY
    bytes_ = plistlib.dumps(data, fmt=fmt)
    if version == "damaged":
        data["CFBundleShortVersionString"] = "9.9.9"
        bytes_ = plistlib.dumps(data, fmt=fmt)[:-20]
    open(path, "wb").write(bytes_)
PY
}

# set_record STATE: as-installed (1.0.15, this folder), V (version V, this folder), elsewhere-V (version
# V, another VST3 folder), or none.
set_record() {
    python3 - "$record" "$1" <<'PY'
import json, os, sys
path, state = sys.argv[1], sys.argv[2]
if state == "none":
    os.remove(path)
elif state != "as-installed":
    data = json.load(open(path))
    where, _, version = state.rpartition("-")
    data["version"] = version
    if where == "elsewhere":
        data["vst3Folder"] += " elsewhere"
    open(path, "w").write(json.dumps(data))
PY
}

# Each row: the bundle's state, the record's, the installed version /STATUS reports (null for none) and
# what the installation does: 3 keeps a newer version and names it, 0 installs over it.
#
#   bundle                 | record          | version    | exit
rows=(
    "xml-9.9.9             | as-installed    | 9.9.9      | 3"
    "xml-1.0.3             | 9.9.9           | 1.0.3      | 0"
    "xml-9.9.9             | none            | 9.9.9      | 3"
    "binary-9.9.9          | none            | 9.9.9      | 3"
    "binary-9.9.9          | as-installed    | 9.9.9      | 3"
    "binary-1.0.3          | 9.9.9           | 1.0.3      | 0"
    "binary-9.9.9          | elsewhere-1.0.3 | 9.9.9      | 3"
    "binary-9.9.9 β        | none            | 9.9.9 β    | 3"
    "many-9.9.9            | as-installed    | 9.9.9      | 3"
    "binary-nokey          | 9.9.9           | 9.9.9      | 3"
    "binary-damaged        | 9.9.9           | 9.9.9      | 3"
    "binary-nokey          | none            | null       | 0"
    "noplist               | 9.9.9           | 9.9.9      | 3"
    "noplist               | elsewhere-9.9.9 | null       | 0"
    "gone                  | 9.9.9           | null       | 0"
    "gone                  | as-installed    | null       | 0"
)

number=0
for row in "${rows[@]}"; do
    IFS='|' read -r bundle_state record_state version code <<< "$row"
    bundle_state=$(echo $bundle_state | tr -d ' ' | sed 's/9\.9\.9β/9.9.9 β/')
    record_state=$(echo $record_state); version=$(echo $version | sed 's/9\.9\.9β/9.9.9 β/'); code=$(echo $code)
    what="bundle $bundle_state, record $record_state"
    number=$((number + 1))
    install_into "$scratch/row$number"
    set_bundle "$bundle_state" || fail "$what: the test could not set the bundle"
    set_record "$record_state" || fail "$what: the test could not set the record"

    expect_code 0 /STATUS "/VST3DIR=$vst3"
    told=$(python3 -c 'import json, sys; v = json.load(sys.stdin)["version"]; print("null" if v is None else v)' < "$stdout")
    [ "$told" = "$version" ] || fail "$what: /STATUS tells version $told, not $version"

    before=$(tree)
    expect_code "$code" /S /ACCEPTLICENSE "/VST3DIR=$vst3"
    if [ "$code" = 3 ]; then
        grep -qF "SOLAR CANYON $version is installed at $vst3/Solar Canyon.vst3, newer than the 1.0.15" "$stderr" \
            || fail "$what: the newer version's line: $(cat "$stderr")"
        [ "$(tree)" = "$before" ] || fail "$what: keeping the newer version changed something"
    else
        [ "$(field '["version"]')" = 1.0.15 ] || fail "$what: the installation did not record 1.0.15"
        run /STATUS "/VST3DIR=$vst3"
        grep -qF '"version": "1.0.15"' "$stdout" || fail "$what: after the installation /STATUS says $(cat "$stdout")"
    fi
done

# A newer version is replaced with /ALLOWDOWNGRADE in capitals only.
install_into "$scratch/downgrade"
set_bundle binary-9.9.9
expect_code 2 /S /ACCEPTLICENSE "/VST3DIR=$vst3" /allowdowngrade
grep -qF '"/allowdowngrade"' "$stderr" || fail "the lower-case /allowdowngrade is not named: $(cat "$stderr")"
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3" /ALLOWDOWNGRADE
[ "$(field '["version"]')" = 1.0.15 ] || fail "/ALLOWDOWNGRADE did not install 1.0.15"
grep -qF '<string>1.0.15</string>' "$plist" || fail "/ALLOWDOWNGRADE left the newer bundle"

# The same version installs again, and a removal takes the record with the installation.
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
expect_code 0 /UNINSTALL /S
[ ! -e "$record" ] || fail "the record stayed after the removal"
[ ! -e "$vst3/Solar Canyon.vst3" ] || fail "the bundle stayed after the removal"

finish versions
