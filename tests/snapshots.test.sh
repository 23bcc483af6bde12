#!/usr/bin/env bash
# The snapshot mode of the real executable: nine 750 × 488 previews and the verdict file, written
# nowhere else, in every way the folder can be given, together with the other switches, and failing
# when a preview cannot be written; the previews' pixels are those listed in previews.sha256.
set -uo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a bash "$0" "$@"
fi

passing='{"ui_checks_passed":true,"preview_does_not_install":true,"languages":["EN","PL","FR"],"actual_backend_test_required_separately":true}'
failing=${passing/:true,\"preview/:false,\"preview}
previews="0_license 0_folder 0_finish_preview 1_license 1_folder 1_finish_preview 2_license 2_folder 2_finish_preview"
source "$(dirname "$0")/checks.sh"

# JUCE's X11 layer asks gsettings for the desktop theme; its dconf backend would write a cache file
# into the home folder. The memory backend keeps that out of what this test checks.
export GSETTINGS_BACKEND=memory

new_home() {
    root="$scratch/$1"
    mkdir -p "$root/home" "$root/tmp"
}

# A run that opens the wizard instead of writing previews ends after a minute, with 124.
run() {
    (cd "$root" && HOME="${preview_home:-$root/home}" TMPDIR="$root/tmp" exec timeout 60 "$INSTALLER" "$@")
}

# The ten files of a run, and nothing else, in a folder.
check_run() {
    local folder=$1 verdict=$2
    local names expected
    names=$(ls -A "$folder" | sort | tr '\n' ' ')
    expected=$(for p in $previews; do echo "$p.png"; done; echo installer-ui-validation.json)
    expected=$(echo "$expected" | sort | tr '\n' ' ')
    [ "$names" = "$expected" ] || fail "files in $folder: $names"

    for p in $previews; do
        [ "$(identify -format '%w %h %m' "$folder/$p.png" 2> /dev/null)" = "750 488 PNG" ] || fail "$p.png is not a 750 × 488 PNG"
    done

    [ "$(cat "$folder/installer-ui-validation.json")" = "$verdict" ] || fail "verdict: $(cat "$folder/installer-ui-validation.json")"
    [ "$(stat -c %s "$folder/installer-ui-validation.json")" -eq ${#verdict} ] || fail "verdict file size"
}

# Nothing was written outside the snapshot folder: the throwaway root holds only what the test made.
check_nothing_else() {
    local extra
    extra=$(cd "$root" && find . -mindepth 1 -not -path "./home" -not -path "./tmp" -not -path "./$1" -not -path "./$1/*")
    [ -z "$extra" ] || fail "written elsewhere: $extra"
}

# Same pixels in a region of every preview of a folder.
check_same_region() {
    local folder=$1 geometry=$2 reference="" p sum
    for p in $previews; do
        sum=$(convert "$folder/$p.png" -crop "$geometry" +repage rgba:- | sha256sum)
        [ -z "$reference" ] && reference=$sum
        [ "$sum" = "$reference" ] || fail "$geometry of $p differs in $folder"
    done
}

# A run into an empty folder, then into the same folder again.
new_home plain
expect_code 0 "--snapshots=$root/shots"
check_run "$root/shots" "$passing"
check_nothing_else shots
[ "$(stat -c %s "$root/shots/installer-ui-validation.json")" -eq 133 ] || fail "the passing verdict is not 133 bytes"

touch -d 2001-01-01 "$root/shots"/*
echo stale > "$root/shots/installer-ui-validation.json"
expect_code 0 "--snapshots=$root/shots"
check_run "$root/shots" "$passing"
[ -z "$(find "$root/shots" -type f ! -newermt 2002-01-01)" ] || fail "a second run did not replace every file"

# The backdrop is the same in all nine: the header with logo, caption and product name, and the footer's
# rule and maker line left of the buttons.
check_same_region "$root/shots" 750x83+0+0
check_same_region "$root/shots" 500x70+0+417

# A relative folder, a folder in double quotes, two folders (the first wins), a home-relative folder.
new_home forms
expect_code 0 "--snapshots=relative/shots"
check_run "$root/relative/shots" "$passing"
expect_code 0 "--snapshots=\"$root/quoted\""
check_run "$root/quoted" "$passing"
expect_code 0 "--snapshots=$root/first" "--snapshots=$root/second"
check_run "$root/first" "$passing"
[ ! -e "$root/second" ] || fail "the second --snapshots= folder was used"
expect_code 0 "--snapshots=~/shots"
check_run "$root/home/shots" "$passing"
# A folder whose path has a space: the framework quotes the whole argument.
expect_code 0 "--snapshots=$root/with space/shots"
check_run "$root/with space/shots" "$passing"
expect_code 0 /UPDATE "--snapshots=$root/with space/update"
check_run "$root/with space/update" "$passing"

# Decoded pixel for pixel the reference previews, with and without /UPDATE. They show the default folder
# of the same home folder on every machine; the snapshot mode writes nothing there.
new_home pixels
preview_home=/Users/previews
expect_code 0 "--snapshots=$root/plain"
expect_code 0 /UPDATE "--snapshots=$root/update"
unset preview_home
grep -v '^#' "$(dirname "$0")/previews.sha256" | while read -r digest name; do
    [ "$(convert "$root/$name" rgba:- | sha256sum | cut -d' ' -f1)" = "$digest" ] || echo "$name"
done > "$root/differing"
[ -s "$root/differing" ] && fail "previews differ from the reference: $(tr '\n' ' ' < "$root/differing")"
[ "$(grep -vc '^#' "$(dirname "$0")/previews.sha256")" -eq 18 ] || fail "the reference does not list 18 previews"

# The update wording changes the folder and result previews only.
new_home update
expect_code 0 "--snapshots=$root/normal"
expect_code 0 /UPDATE "--snapshots=$root/update"
check_run "$root/update" "$passing"
for p in $previews; do
    if cmp -s "$root/normal/$p.png" "$root/update/$p.png"; then same=yes; else same=no; fi
    case $p in
        *_license) [ $same = yes ] || fail "$p differs with /UPDATE" ;;
        *)         [ $same = no ] || fail "$p is the same with /UPDATE" ;;
    esac
done
check_same_region "$root/update" 750x83+0+0

# The snapshot mode does not look at what is installed: with SOLAR CANYON in the home folder, the same
# version or a newer one, the previews and the verdict are those of a home without it, byte for byte.
new_home installed
export XDG_STATE_HOME="$root/state"
expect_code 0 "--snapshots=$root/before"
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$root/home/Library/Audio/Plug-Ins/VST3"
expect_code 0 "--snapshots=$root/same"
sed -i 's|<string>1.0.15</string>|<string>9.0</string>|' "$root/home/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/Info.plist"
expect_code 0 "--snapshots=$root/newer"
for shown in same newer; do
    for file in $previews installer-ui-validation; do
        [ -f "$root/before/$file.png" ] && file=$file.png || file=$file.json
        cmp -s "$root/before/$file" "$root/$shown/$file" || fail "$file differs with an installation ($shown)"
    done
done
unset XDG_STATE_HOME

# A folder that cannot be created: a path through a regular file, or an empty folder text.
new_home uncreatable
echo "a file" > "$root/file"
expect_code 1 "--snapshots=$root/file"
[ "$(cat "$root/file")" = "a file" ] || fail "the file in the way was changed"
expect_code 1 "--snapshots=$root/file/shots"
expect_code 1 "--snapshots="
check_nothing_else file

# A preview that cannot be written: a folder where its file would go. The other previews and the
# failing verdict (134 bytes) are still written.
new_home unwritable
mkdir -p "$root/shots/1_folder.png"
expect_code 1 "--snapshots=$root/shots"
[ "$(cat "$root/shots/installer-ui-validation.json")" = "$failing" ] || fail "verdict after an unwritable preview"
[ "$(stat -c %s "$root/shots/installer-ui-validation.json")" -eq 134 ] || fail "the failing verdict is not 134 bytes"
for p in $previews; do
    [ "$p" = 1_folder ] || [ "$(identify -format '%w %h' "$root/shots/$p.png")" = "750 488" ] || fail "$p not written"
done

# The silent switches win over --snapshots=: the product is installed and no preview is made.
new_home silent
expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$root/vst3" "--snapshots=$root/shots"
[ -x "$root/vst3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" ] || fail "the silent installation did not run"
[ ! -e "$root/shots" ] || fail "previews made in a silent run"

# "--SNAPSHOTS=" is not the switch: the wizard opens.
new_home uppercase
(cd "$root" && HOME="$root/home" TMPDIR="$root/tmp" exec "$INSTALLER" "--SNAPSHOTS=$root/shots") &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2> /dev/null | head -n 1)
[ -n "$window" ] || fail "no wizard window with --SNAPSHOTS="
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
[ ! -e "$root/shots" ] || fail "--SNAPSHOTS= made previews"

finish snapshots
