#!/usr/bin/env bash
# The installation's record and the versions it decides on, through the real executable: what the record
# holds after an installation, a newer installed version kept unless /ALLOWDOWNGRADE (told by the record,
# else by the installed bundle's Info.plist), the same version installed again, and the record gone with
# a removal.
set -uo pipefail

: "${INSTALLER:?}"
source "$(dirname "$0")/checks.sh"

home="$scratch/home"
mkdir -p "$home/home" "$home/tmp"
vst3="$home/home/Library/Audio/Plug-Ins/VST3"
record="$home/state/KORVEL SOLAR CANYON Installer/record.json"
plist="$vst3/Solar Canyon.vst3/Contents/Info.plist"
stderr="$scratch/stderr"

run() {
    HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" LANG=C \
        "$INSTALLER" "$@" 2> "$stderr"
}

field() { python3 -c 'import json, sys; print(eval("json.load(open(sys.argv[1]))" + sys.argv[2]))' "$record" "$1"; }

tree() { (cd "$home/home" && find . -printf '%p %s %m\n' | sort; cat "$record" 2> /dev/null) | sha256sum; }

set_version() {
    python3 - "$1" "$2" <<'PY'
import json, sys
path, version = sys.argv[1], sys.argv[2]
data = json.load(open(path))
data["version"] = version
open(path, "w").write(json.dumps(data))
PY
}

expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
[ "$(stat -c %a "$record")" = 600 ] || fail "the record is $(stat -c %a "$record"), not 600"
[ "$(stat -c %a "$(dirname "$record")")" = 700 ] || fail "the record's folder is not 700"
[ "$(field '["version"]')" = 1.0.15 ] || fail "the record's version is $(field '["version"]')"
[ "$(field '["vst3Folder"]')" = "$vst3" ] || fail "the record's VST3 folder is $(field '["vst3Folder"]')"
[ "$(field '["files"].__len__()')" = 23 ] || fail "the record lists $(field '["files"].__len__()') files"
[ "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(sorted({f["mode"] for f in d["files"]}))' "$record")" = "['0644', '0755']" ] \
    || fail "the record's modes are not 0644 and 0755"
[ -z "$(ls -A "$home/cache/KORVEL SOLAR CANYON Installer journals" 2> /dev/null)" ] || fail "a journal was left"

# A newer version, told by the record: kept, nothing changed, both versions named.
set_version "$record" 9.0.0
chmod 600 "$record"
before=$(tree)
expect_code 3 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
grep -qF "SOLAR CANYON 9.0.0 is installed at $vst3/Solar Canyon.vst3, newer than the 1.0.15" "$stderr" \
    || fail "the newer version's line: $(cat "$stderr")"
[ "$(tree)" = "$before" ] || fail "refusing a downgrade changed something"
expect_code 2 /S /ACCEPTLICENSE "/VST3DIR=$vst3" /allowdowngrade
grep -qF '"/allowdowngrade"' "$stderr" || fail "the lower-case /allowdowngrade is not named: $(cat "$stderr")"
[ "$(tree)" = "$before" ] || fail "a refused /allowdowngrade changed something"
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3" /ALLOWDOWNGRADE
[ "$(field '["version"]')" = 1.0.15 ] || fail "/ALLOWDOWNGRADE did not install 1.0.15"

# The same version installs again; without a record, the bundle's Info.plist tells the version.
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
rm "$record"
python3 - "$plist" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
open(sys.argv[1], "w").write(re.sub(r"(<key>CFBundleShortVersionString</key>\s*<string>)[^<]*", r"\g<1>1.2", text))
PY
grep -q '<string>1.2</string>' "$plist" || fail "the test could not set the bundle's version"
expect_code 3 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
grep -qF "SOLAR CANYON 1.2 is installed" "$stderr" || fail "the bundle's version was not read: $(cat "$stderr")"
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3" /ALLOWDOWNGRADE

# A removal takes the record with the installation.
expect_code 0 /UNINSTALL /S
[ ! -e "$record" ] || fail "the record stayed after the removal"
[ ! -e "$vst3/Solar Canyon.vst3" ] || fail "the bundle stayed after the removal"

finish versions
