#!/usr/bin/env bash
# The installation for every user of the computer, through the real executable, as root in a private
# mount namespace where /Library is a fresh tmpfs: installation, reinstallation, verification, status and
# removal below /Library; root's owners and the system's modes whatever the umask; the installer's own
# root-only folder; a per-user and a machine-wide installation side by side, each left alone by the
# other's modes; /ALLUSERS refused without root with nothing created; /STATUS in every state.
set -uo pipefail

: "${INSTALLER:?}"

# The machine's own /Library, empty where it is not macOS, is only the mount point of the namespace's.
if [ -z "${ALL_USERS_NAMESPACE:-}" ]; then
    mkdir -p /Library
    ALL_USERS_NAMESPACE=1 exec unshare --mount bash -c 'mount -t tmpfs -o mode=0755 tmpfs /Library && exec bash "$0"' "$0"
fi

source "$(dirname "$0")/checks.sh"

vst3=/Library/Audio/Plug-Ins/VST3
items=("$vst3/Solar Canyon.vst3" "/Library/Audio/Plug-Ins/Components/Solar Canyon.component"
       "/Library/Application Support/KORVEL/SOLAR CANYON/Instructions"
       "/Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt")
private="/Library/Application Support/KORVEL SOLAR CANYON Installer"
record="$private/record.json"
home="$scratch/home"
mkdir -p "$home/home" "$home/tmp"
uservst3="$home/home/Library/Audio/Plug-Ins/VST3"
log="$scratch/run.log"
stdout="$scratch/stdout"
stderr="$scratch/stderr"

run() {
    rm -f "$log"
    HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" LANG=C \
        "$INSTALLER" "$@" "/LOG=$log" > "$stdout" 2> "$stderr"
}

last_line() { tail -n 1 "$log" 2> /dev/null; }

# status <exit code> <arguments...>: /STATUS, its one line of JSON checked and kept for `field`.
status() {
    local code=$1; shift
    expect_code "$code" /STATUS "$@"
    [ "$(wc -l < "$stdout")" -eq 1 ] || fail "/STATUS $* printed $(wc -l < "$stdout") lines: $(cat "$stdout")"
}

field() { python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))' "$stdout" "$1"; }

expect_fields() {
    local what=$1; shift
    while [ $# -gt 0 ]; do
        [ "$(field "$1")" = "$2" ] || fail "$what: \"$1\" is $(field "$1"), not $2"
        shift 2
    done
}

# What is below /Library, with owners and modes, and every file's digest: one line to compare.
library_tree() { (cd /Library && find . -printf '%p %u %m\n' | sort; find . -type f -exec sha256sum {} + | sort) | sha256sum; }
home_tree() { (cd "$home" && find . -printf '%p %u %m\n' | sort; find . -type f ! -name '*.log' -exec sha256sum {} + | sort) | sha256sum; }

# Owners root, folders 0755, files 0644, the plug-in executables 0755, in every item and above it.
check_modes() {
    local what=$1 path owner mode
    while read -r owner mode path; do
        [ "$owner" = root ] || fail "$what: $path belongs to $owner"
        case "$path" in
            */Contents/MacOS/Solar\ Canyon) [ "$mode" = 755 ] || fail "$what: the executable $path is $mode" ;;
            *) if [ -d "$path" ]; then [ "$mode" = 755 ] || fail "$what: the folder $path is $mode"
               else [ "$mode" = 644 ] || fail "$what: the file $path is $mode"; fi ;;
        esac
    done < <(find /Library -path "$private" -prune -o -printf '%u %m %p\n')
    [ "$(stat -c '%u %a' "$private")" = "0 700" ] || fail "$what: the installer's folder is $(stat -c '%u %a' "$private")"
    [ "$(stat -c '%u %a' "$private/KORVEL SOLAR CANYON Installer.lock")" = "0 600" ] || fail "$what: the lock is not root's 0600"
}

# Without root: refused at once with its own reason, in every mode, and nothing is made anywhere.
nobody="$scratch/nobody"
mkdir -p "$nobody"
chmod 711 "$scratch"
chown 4244:4244 "$nobody"
for arguments in "/S /ACCEPTLICENSE /ALLUSERS /VST3DIR=$vst3" "/VERIFY /ALLUSERS" "/UNINSTALL /S /ALLUSERS" "/STATUS /ALLUSERS"; do
    HOME="$nobody" TMPDIR="$nobody" LANG=C setpriv --reuid=4244 --regid=4244 --clear-groups \
        "$INSTALLER" $arguments "/LOG=$nobody/run.log" > "$stdout" 2> "$stderr"
    code=$?
    [ "$code" -eq 2 ] || fail "'$arguments' without root exited $code, expected 2"
    grep -qF "needs an administrator" "$stderr" || fail "'$arguments' without root: standard error says $(cat "$stderr")"
    case "$arguments" in
        /STATUS*) [ "$(cat "$stdout")" = '{"error": "needsAdministrator", "payloadVersion": "1.0.15"}' ] \
                      || fail "'$arguments' without root printed $(cat "$stdout")" ;;
        *) [ ! -s "$stdout" ] || fail "'$arguments' without root printed $(cat "$stdout")" ;;
    esac
    [ "$(tail -n 1 "$nobody/run.log")" = "result: 2 needsAdministrator" ] || fail "'$arguments' without root: the log ends $(tail -n 1 "$nobody/run.log")"
    [ -z "$(find /Library "$nobody" -mindepth 1 ! -name run.log | head -n 1)" ] \
        || fail "'$arguments' without root made $(find /Library "$nobody" -mindepth 1 ! -name run.log | head -n 1)"
done
LANG=pl_PL.UTF-8 HOME="$nobody" setpriv --reuid=4244 --regid=4244 --clear-groups "$INSTALLER" /STATUS /ALLUSERS 2> "$stderr"
grep -qF "wymaga administratora" "$stderr" || fail "the Polish line: $(cat "$stderr")"

# Nothing installed: it can tell, and says where it would be.
status 0 /ALLUSERS
expect_fields "nothing installed" installed false allUsers true version null installerVersion null time null whole false \
    vst3Folder "\"$vst3\"" destinations "$(python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "${items[@]}")"

# The installation for every user, whatever the umask, touches nothing of the user's who runs it.
before_home=$(home_tree)
umask 077
expect_code 0 /S /ACCEPTLICENSE /ALLUSERS "/VST3DIR=$vst3"
[ "$(last_line)" = "result: 0 none" ] || fail "the installation's log ends $(last_line)"
check_modes "umask 077"
[ "$(stat -c '%u %a' "$record")" = "0 600" ] || fail "the record is not root's 0600"
[ ! -e "$private/KORVEL SOLAR CANYON Installer journals" ] || fail "a journal folder was left"
[ "$(home_tree)" = "$before_home" ] || fail "the installation for every user changed the home folder: $(cd "$home" && find . | head)"
status 0 /ALLUSERS
expect_fields "installed" installed true allUsers true version '"1.0.15"' installerVersion '"1.0.8"' whole true vst3Folder "\"$vst3\""
[ "$(field time)" = "$(python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["time"]))' "$record")" ] \
    || fail "the status's time is not the record's"
expect_code 0 /VERIFY /ALLUSERS
[ ! -s "$stdout" ] || fail "/VERIFY /ALLUSERS found $(cat "$stdout")"

# Again, under umask 000, with a file of the administrator's beside the items, which stays.
echo mine > "/Library/Application Support/KORVEL/SOLAR CANYON/site.txt"
chmod 644 "/Library/Application Support/KORVEL/SOLAR CANYON/site.txt"
umask 000
expect_code 0 /S /ACCEPTLICENSE /ALLUSERS "/VST3DIR=$vst3"
check_modes "umask 000"
umask 022
[ "$(cat "/Library/Application Support/KORVEL/SOLAR CANYON/site.txt")" = mine ] || fail "the reinstallation took the file beside the items"

# A per-user installation beside it, and each mode acts on its own one only.
machine_tree=$(library_tree)
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$uservst3"
[ "$(library_tree)" = "$machine_tree" ] || fail "the per-user installation changed /Library"
status 0
expect_fields "the user's" installed true allUsers false whole true vst3Folder "\"$uservst3\""
status 0 /ALLUSERS
expect_fields "every user's beside the user's" installed true whole true vst3Folder "\"$vst3\""

# Damaged: the one damaged is told, the other stays whole.
echo changed >> "$uservst3/Solar Canyon.vst3/Contents/Info.plist"
expect_code 1 /VERIFY
grep -qF "changed $uservst3/Solar Canyon.vst3/Contents/Info.plist" "$stdout" || fail "/VERIFY did not find the user's damage: $(cat "$stdout")"
expect_code 0 /VERIFY /ALLUSERS
status 0
expect_fields "the user's damaged" installed true whole false
status 0 /ALLUSERS
expect_fields "every user's, the user's damaged" whole true
rm "/Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt"
status 0 /ALLUSERS
expect_fields "damaged" installed true whole false version '"1.0.15"'
expect_code 1 /VERIFY /ALLUSERS
grep -qF "missing /Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt" "$stdout" || fail "/VERIFY /ALLUSERS: $(cat "$stdout")"

# An older version, told by the bundle's Info.plist, with its record and once the record is gone; the
# installation then replaces it.
sed -i 's|<string>1.0.15</string>|<string>1.0.2</string>|' "$vst3/Solar Canyon.vst3/Contents/Info.plist"
status 0 /ALLUSERS
expect_fields "older" installed true version '"1.0.2"' whole false
rm "$record"
status 0 /ALLUSERS
expect_fields "no record" installed true version '"1.0.2"' installerVersion null time null
expect_code 0 /S /ACCEPTLICENSE /ALLUSERS "/VST3DIR=$vst3"
status 0 /ALLUSERS
expect_fields "reinstalled over the older" installed true version '"1.0.15"' whole true

# Another installation for every user holds the lock: it cannot tell, and says why.
exec 9< "$private/KORVEL SOLAR CANYON Installer.lock"
flock 9
expect_code 3 /STATUS /ALLUSERS
[ "$(cat "$stdout")" = '{"error": "anotherInstallationRunning", "payloadVersion": "1.0.15"}' ] \
    || fail "a status that could not tell printed $(cat "$stdout")"
grep -qF "Another installation is running" "$stderr" || fail "the held lock's line: $(cat "$stderr")"
[ "$(last_line)" = "result: 3 anotherInstallationRunning" ] || fail "the held lock's log ends $(last_line)"
status 0
expect_fields "the user's while every user's is locked" installed true allUsers false
exec 9<&-

# Removal of each leaves the other as it was.
user_tree=$(home_tree)
expect_code 0 /UNINSTALL /S /ALLUSERS
for item in "${items[@]}"; do [ ! -e "$item" ] || fail "the removal for every user left $item"; done
[ "$(cat "/Library/Application Support/KORVEL/SOLAR CANYON/site.txt")" = mine ] || fail "the removal took the file beside the items"
[ ! -e "$record" ] || fail "the removal left the record"
[ "$(home_tree)" = "$user_tree" ] || fail "the removal for every user changed the user's installation"
status 0 /ALLUSERS
expect_fields "removed" installed false whole false version null
expect_code 0 /UNINSTALL /S /ALLUSERS
grep -qF "not installed" "$stderr" || fail "a second removal: $(cat "$stderr")"
expect_code 0 /S /ACCEPTLICENSE /ALLUSERS "/VST3DIR=$vst3"
# The user's damaged Info.plist would be kept as the user's own: the user's installation is made whole
# first, and a preset of the user's put into it, which the removal keeps. What is left is no installation.
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$uservst3"
preset="$uservst3/Solar Canyon.vst3/Contents/Resources/My preset.txt"
echo mine > "$preset"
machine_tree=$(library_tree)
expect_code 0 /UNINSTALL /S
[ ! -e "$uservst3/Solar Canyon.vst3/Contents/Info.plist" ] || fail "the user's removal left the user's bundle"
[ "$(cat "$preset")" = mine ] || fail "the user's removal took the user's preset"
grep -qxF "kept $preset" "$stdout" || fail "the user's removal did not report the preset: $(cat "$stdout")"
[ "$(library_tree)" = "$machine_tree" ] || fail "the user's removal changed /Library"
status 0
expect_fields "the user's removed" installed false
status 0 /ALLUSERS
expect_fields "every user's after the user's removal" installed true whole true

# Root with a user's HOME, as sudo leaves it on macOS: for every user the home is none of the run's
# business, and nothing is made in it; the user's own installation is refused, as always.
for arguments in "/STATUS /ALLUSERS" "/VERIFY /ALLUSERS" "/S /ACCEPTLICENSE /ALLUSERS /VST3DIR=$vst3"; do
    HOME="$nobody" TMPDIR="$home/tmp" LANG=C "$INSTALLER" $arguments > "$stdout" 2> "$stderr" \
        || fail "root with a user's HOME, '$arguments': exit $?: $(cat "$stderr")"
done
HOME="$nobody" TMPDIR="$home/tmp" LANG=C "$INSTALLER" /STATUS > "$stdout" 2> "$stderr"
code=$?
[ "$code" -eq 3 ] && grep -qF "belongs to another user" "$stderr" || fail "root's /STATUS with a user's HOME: exit $code, $(cat "$stderr")"
[ -z "$(find "$nobody" -mindepth 1 ! -name run.log | head -n 1)" ] || fail "root with a user's HOME made $(find "$nobody" -mindepth 1 ! -name run.log | head -n 1)"

finish all-users
