#!/usr/bin/env bash
# Every silent mode through the real executable, with its value switches in capitals, in lower case,
# missing and repeated: which folder it acts on, its exit code, its line on standard error and the last
# line of its log. Then the wizard's command lines where no display can be opened, and verification and
# removal while another installation holds the lock.
set -uo pipefail

: "${INSTALLER:?}"
source "$(dirname "$0")/checks.sh"

home="$scratch/home"
mkdir -p "$home/home" "$home/tmp"
studio="$home/home/Studio VST3"
default="$home/home/Library/Audio/Plug-Ins/VST3"
log="$scratch/run.log"
stderr="$scratch/stderr"

run() {
    rm -f "$log"
    HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" LANG=C "$INSTALLER" "$@" 2> "$stderr" > "$scratch/stdout"
}

bundle_in() { [ -d "$1/Solar Canyon.vst3" ]; }

# case <exit code> <stderr holds, or -> <log's last line, or -> <arguments...>: the log is asked for
# with "/LOG=" in capitals after the arguments unless the log column is "-".
case_of() {
    local code=$1 line=$2 last=$3; shift 3
    local arguments=("$@")
    [ "$last" = - ] || arguments+=("/LOG=$log")
    expect_code "$code" "${arguments[@]}"

    if [ "$line" = - ]; then
        [ ! -s "$stderr" ] || fail "'$*' wrote to standard error: $(cat "$stderr")"
    else
        [ "$(wc -l < "$stderr")" -eq 1 ] || fail "'$*' wrote $(wc -l < "$stderr") lines to standard error: $(cat "$stderr")"
        grep -qF -- "$line" "$stderr" || fail "'$*': standard error lacks \"$line\": $(cat "$stderr")"
    fi

    if [ "$last" != - ]; then
        [ "$(tail -n 1 "$log" 2> /dev/null)" = "$last" ] || fail "'$*': the log ends \"$(tail -n 1 "$log" 2> /dev/null)\", not \"$last\""
    fi
}

# The installation refuses what it does not take, a switch in another letter case included, with 2 and
# the token named; a folder text it cannot use ends 3.
case_of 3 "No VST3 folder was given" "result: 3 noVst3Folder" /S /ACCEPTLICENSE
case_of 2 "/vst3dir=" "result: 2 switchNotUnderstood" /S /ACCEPTLICENSE "/vst3dir=$studio"
case_of 2 '"Canyon"' "result: 2 switchNotUnderstood" /S /ACCEPTLICENSE "/VST3DIR=$home/home/Solar" Canyon
case_of 2 "licence agreement was not accepted" "result: 2 notAccepted" /S "/VST3DIR=$home/home/ACCEPTLICENSE"
case_of 3 '"relative/VST3" cannot be used' "result: 3 folderTextRefused" /S /ACCEPTLICENSE /VST3DIR=relative/VST3
case_of 2 "add /ACCEPTLICENSE, written in capitals" "result: 2 notAccepted" /s /acceptlicense "/VST3DIR=$studio"
case_of 2 "licence agreement was not accepted" "result: 2 notAccepted" /S "/VST3DIR=$studio"
[ -z "$(find "$home/home" "$home/tmp" -mindepth 1 | head -n 1)" ] || fail "a refused installation created $(find "$home/home" "$home/tmp" -mindepth 1 | head -n 1)"

case_of 2 "/whatever" "result: 2 switchNotUnderstood" /S /ACCEPTLICENSE "/VST3DIR=$studio" /whatever
case_of 2 "/log=" - /S /ACCEPTLICENSE "/VST3DIR=$studio" "/log=$log"
[ ! -e "$log" ] || fail "a lower-case /log= was written"
[ -z "$(find "$home/home" "$home/tmp" -mindepth 1 | head -n 1)" ] || fail "a refused installation created $(find "$home/home" "$home/tmp" -mindepth 1 | head -n 1)"
case_of 0 - "result: 0 none" /S /ACCEPTLICENSE /VST3DIR=/nowhere "/VST3DIR=$studio" "--snapshots=$scratch/previews"
bundle_in "$studio" || fail "the last /VST3DIR= was not installed into"
[ ! -e /nowhere ] || fail "the first /VST3DIR= was created"
[ ! -e "$scratch/previews" ] || fail "a silent installation wrote previews"

# Verification and removal act on the folder given, the installed one without it (the default one when
# nothing is installed), and on nothing when the command line holds what they do not understand.
case_of 0 - "result: 0 none" /VERIFY "/VST3DIR=$studio"
case_of 0 - "result: 0 none" /verify /VST3DIR=/nowhere "/VST3DIR=$studio"
case_of 0 - "result: 0 none" /VERIFY
case_of 1 - "result: 1 none" /VERIFY "/VST3DIR=$default"
grep -qF "missing $default/Solar Canyon.vst3" "$scratch/stdout" || fail "/VERIFY did not check the default folder it was given"
case_of 2 '"/vst3dir=' "result: 2 switchNotUnderstood" /verify "/vst3dir=$studio"
case_of 2 "/log=" - /VERIFY "/VST3DIR=$studio" "/log=$log"
[ ! -e "$log" ] || fail "a refused verification wrote the lower-case /log="
case_of 2 "/S" "result: 2 switchNotUnderstood" /VERIFY /S
case_of 2 "/vst3dir=" "result: 2 switchNotUnderstood" /uninstall /s "/vst3dir=$studio"
case_of 2 "only together with /S" "result: 2 notConfirmed" /UNINSTALL "/VST3DIR=$studio"
case_of 2 "/ACCEPTLICENSE" "result: 2 switchNotUnderstood" /UNINSTALL /S /ACCEPTLICENSE "/VST3DIR=$studio"
bundle_in "$studio" || fail "a refused removal removed the bundle"
case_of 2 '"relative" cannot be used' "result: 2 folderTextRefused" /UNINSTALL /S /VST3DIR=relative
case_of 2 '"" cannot be used' "result: 2 folderTextRefused" /VERIFY /VST3DIR=
case_of 2 '"" cannot be used' "result: 2 folderTextRefused" /STATUS /VST3DIR=
bundle_in "$studio" || fail "a removal with a refused folder removed the bundle"

# Another installation holds the lock past the wait: both modes say so, on standard error and in the log.
mkdir -p -m 700 "$home/cache/KORVEL SOLAR CANYON Installer"
hold_lock "$home/cache/KORVEL SOLAR CANYON Installer/KORVEL SOLAR CANYON Installer.lock" 30
case_of 3 "Another installation is running" "result: 3 anotherInstallationRunning" /VERIFY "/VST3DIR=$studio"
case_of 3 "Another installation is running" "result: 3 anotherInstallationRunning" /UNINSTALL /S "/VST3DIR=$studio"
kill "$holder"
wait "$holder" 2> /dev/null
bundle_in "$studio" || fail "a removal that could not take the lock removed the bundle"

case_of 0 "SOLAR CANYON is not installed in $default" "result: 0 nothingInstalled" /UNINSTALL /S "/VST3DIR=$default"
bundle_in "$studio" || fail "a removal from a folder without the plug-in removed the installed one"
case_of 0 - "result: 0 none" /UNINSTALL /S /VST3DIR=/nowhere "/VST3DIR=$studio"
bundle_in "$studio" && fail "the last /VST3DIR= was not removed from"
case_of 1 - "result: 1 none" /VERIFY
grep -qF "missing $default/Solar Canyon.vst3" "$scratch/stdout" || fail "/VERIFY with nothing installed did not check the default folder"

# The reason line is in the system's language.
LANG=pl_PL.UTF-8 HOME="$home/home" TMPDIR="$home/tmp" "$INSTALLER" /S /ACCEPTLICENSE 2> "$stderr"
grep -qF "Nie podano folderu VST3" "$stderr" || fail "the Polish line is missing: $(cat "$stderr")"

# Where no display can be opened, every command line that would open the wizard says so and ends.
for arguments in "" --uninstall -uninstall /U "$studio" /UPDATE; do
    start=$(date +%s%N)
    DISPLAY=:4242 HOME="$home/home" TMPDIR="$home/tmp" LANG=C timeout 10 "$INSTALLER" $arguments 2> "$stderr"
    code=$?
    milliseconds=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$code" -eq 3 ] || fail "no display, '$arguments': exit $code, expected 3"
    echo "no display, '$arguments': exit $code after $milliseconds ms"
    [ "$milliseconds" -lt 5000 ] || fail "no display, '$arguments': ended after $milliseconds ms"
    grep -qF "There is no display" "$stderr" && grep -qF "installer /S /ACCEPTLICENSE /VST3DIR=" "$stderr" \
        || fail "no display, '$arguments': standard error says $(cat "$stderr")"
done

finish command-lines
