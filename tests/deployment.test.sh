#!/usr/bin/env bash
# The scripts of docs/deployment.md, taken from the document as they stand and run against the real
# executable for every user, as root in a private mount namespace where /Library is a fresh tmpfs, in every
# state a managed computer can be in: nothing installed, whole, damaged, an older and a newer version,
# a run killed halfway, the lock held by another run, an installation without its record, and what a
# removal left of the user's. In each, the
# install check must say whether to install, the inventory what is there, and the installation and removal
# commands must end as the document's table of exit codes says.
set -uo pipefail

: "${INSTALLER:?}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"

# The machine's own /Library, empty where it is not macOS, is only the mount point of the namespace's.
if [ -z "${DEPLOYMENT_NAMESPACE:-}" ]; then
    mkdir -p /Library
    DEPLOYMENT_NAMESPACE=1 exec unshare --mount bash -c 'mount -t tmpfs -o mode=0755 tmpfs /Library && exec bash "$0"' "$0"
fi

source "$(dirname "$0")/checks.sh"

document="$SOURCE_DIR/docs/deployment.md"
private="/Library/Application Support/KORVEL SOLAR CANYON Installer"
record="$private/record.json"
documents="/Library/Application Support/KORVEL/SOLAR CANYON"
mkdir -p /Library/Logs "$scratch/home" "$scratch/tmp"
export HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" \
       XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" LANG=C

# The n-th indented block of the document that begins with this line, up to the next line that is not
# indented, with the installer's placeholder path replaced by the real executable's and without the
# lines that only show the exit code.
block() {
    awk -v first="$1" -v wanted="${2:-1}" '
        index($0, "    " first) == 1 { found++; taking = found == wanted }
        taking && /^[^ ]/ { exit }
        taking { sub(/^    /, ""); print }' "$document" \
    | sed -e "s|^INSTALLER=.*|INSTALLER=\"$INSTALLER\"|" -e '/^echo \$?$/d'
}

check_script=$(block '#!/bin/sh' 1)
inventory_script=$(block '#!/bin/sh' 2)
install_command="INSTALLER=\"$INSTALLER\"; $(block '"$INSTALLER" /S /ACCEPTLICENSE')"
removal_command="INSTALLER=\"$INSTALLER\"; $(block '"$INSTALLER" /UNINSTALL')"
for script in check_script inventory_script install_command removal_command; do
    grep -qF '"$INSTALLER"' <<< "${!script}" || fail "the document has no $script"
done

check() { sh -c "$check_script" 2> /dev/null; }
inventory() { sh -c "$inventory_script" 2> /dev/null; }

# expect <state> <check's exit> <inventory's line> [<installation's exit> <its log's last line>]
expect() {
    local state=$1 code=$2 line=$3
    check
    local checked=$?
    [ "$checked" -eq "$code" ] || fail "$state: the install check exited $checked, expected $code"
    local reported
    reported=$(inventory)
    [ "$reported" = "<result>$line</result>" ] || fail "$state: the inventory says $reported, expected $line"
    echo "$state: check $checked, inventory $reported"

    if [ $# -gt 3 ]; then
        sh -c "$install_command" > /dev/null 2> "$scratch/stderr"
        local installed=$?
        local last
        last=$(tail -n 1 "/Library/Logs/SOLAR CANYON installer.log" 2> /dev/null)
        [ "$installed" -eq "$4" ] || fail "$state: the installation exited $installed, expected $4: $(cat "$scratch/stderr")"
        [ "$last" = "$5" ] || fail "$state: the installation's log ends \"$last\", expected \"$5\""
        echo "$state: the installation exited $installed, $last"
    fi
}

# Another version is installed: the bundle's Info.plist says so, and the record says it too, listing
# that Info.plist's own bytes.
pretend_version() {
    python3 - "$record" "/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/Info.plist" "$1" << 'EOF'
import hashlib, json, plistlib, sys
record_path, plist, version = sys.argv[1:]
with open(plist, "rb") as f:
    properties = plistlib.load(f)
properties["CFBundleShortVersionString"] = version
with open(plist, "wb") as f:
    plistlib.dump(properties, f)
with open(plist, "rb") as f:
    data = f.read()
with open(record_path) as f:
    record = json.load(f)
record["version"] = version
for entry in record["files"]:
    if entry["path"] == plist:
        entry["size"], entry["sha256"] = len(data), hashlib.sha256(data).hexdigest()
with open(record_path, "r+") as f:
    f.truncate()
    json.dump(record, f)
EOF
}


expect "nothing installed" 0 none 0 "result: 0 none"
expect "whole" 1 1.0.15 0 "result: 0 none"

echo damage >> "/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/Info.plist"
expect "damaged" 0 damaged 0 "result: 0 none"
expect "repaired" 1 1.0.15

pretend_version 1.0.2
expect "an older version" 0 1.0.2 0 "result: 0 none"
expect "updated" 1 1.0.15

pretend_version 9.0.0
expect "a newer version" 1 9.0.0 3 "result: 3 newerVersionInstalled"

# Going back to this installer's version on purpose, as the document says.
sh -c "$install_command /ALLOWDOWNGRADE" > /dev/null 2>&1 || fail "the installation with /ALLOWDOWNGRADE failed"
expect "the newer version replaced" 1 1.0.15

# An installation killed as it moves the first item: the next run of any mode finishes what its journal
# names, so the check sees a whole installation.
LD_PRELOAD="$BUILD_DIR/tests/fault/fault_shim.so" FAULT_OPS=rename FAULT_PATH="Solar Canyon.vst3" FAULT_KILL_AT=1 \
    sh -c "$install_command" > /dev/null 2>&1
[ -n "$(find "$private/KORVEL SOLAR CANYON Installer journals" -name '*.json' 2> /dev/null)" ] \
    || fail "the killed installation left no journal"
expect "a run killed halfway" 1 1.0.15

exec 9< "$private/KORVEL SOLAR CANYON Installer.lock"
flock 9
expect "the lock held" 0 unknown 3 "result: 3 anotherInstallationRunning"
flock -u 9
exec 9<&-

# Put there without a record (by an earlier installer): whole is all there is to judge by.
mv "$record" "$scratch/record.json"
expect "whole without a record" 1 1.0.15
echo damage >> "/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/Info.plist"
expect "damaged without a record" 0 damaged 0 "result: 0 none"

echo "my notes" > "$documents/Instructions/my notes.txt"
sh -c "$removal_command" > "$scratch/stdout" 2> "$scratch/stderr"
code=$?
[ "$code" -eq 0 ] || fail "the removal exited $code: $(cat "$scratch/stderr")"
grep -qF "kept $documents/Instructions/my notes.txt" "$scratch/stdout" || fail "the removal did not name the kept file: $(cat "$scratch/stdout")"
expect "removed, the user's file kept" 0 none 0 "result: 0 none"
expect "installed again" 1 1.0.15

finish deployment
