#!/usr/bin/env bash
# The wizard telling why and how far: the real executable on the X display, clicked with xdotool.
#  - progress: an installation slowed by the fault library (every write to the extraction folder waits)
#    shows a bar that grows in three screenshots taken a second apart, and its /LOG= file holds every step
#    and ends with "result: 0 none";
#  - a full disk, in English, Polish and French: with the home on an 8 MB ext4 file system the result
#    page comes within a second of the installation starting, its log ends with
#    "result: 3 notEnoughSpace", and nothing was written to the disk.
# Screenshots go to $BUILD_DIR/screenshots/.
# Runs alone: it times the progress it sees, which the load of other tests would slow.
# Skips with 77 where loop devices are refused (after the progress checks have passed).
set -uo pipefail

source "$(dirname "$0")/wizard-support.sh"

click_at() {
    xdotool mousemove --window "$window" $(( $1 * 3 / 4 )) $(( $2 * 3 / 4 )) click 1
}

through_to_install() {
    click_at 58 525                   # the accept toggle
    click_at 825 601                  # Next
    shoot 1-folder
    click_at 825 601                  # Install
}

# How many pixels of the progress bar's row, at design y 296 from x 48 to 952, show the accent colour.
bar_fill() {
    convert "$shots/$prefix-$language-$1.png" -crop "678x1+36+222" +repage -fx "b > 0.6 && r < 0.4 ? 1 : 0" \
        -format "%[fx:round(mean * w)]" info:
}

last_line() {
    tail -n 1 "$1" 2> /dev/null
}

hold_window_manager

# Progress on a slowed installation.
prefix=progress
log="$scratch/progress.log"
export FAULT_DELAY_US=20000
if start_wizard en en_US.UTF-8 "SOLAR CANYON — Installer" "/LOG=$log"; then
    through_to_install
    release_installation
    fills=()
    for moment in 1 2 3; do
        sleep 1
        import -window "$window" "$shots/$prefix-$language-progress-$moment.png"
        fills+=("$(bar_fill "progress-$moment")")
    done
    echo "Progress bar filled over three seconds: ${fills[*]} pixels of 678."
    [ "${fills[0]}" -gt 0 ] || fail "no progress bar a second after the installation started"
    [ "${fills[1]}" -gt "${fills[0]}" ] && [ "${fills[2]}" -gt "${fills[1]}" ] || fail "the bar did not grow: ${fills[*]}"

    wait_for_installation
    shoot 2-result
    click_at 825 601                  # Close
    end_wizard button
    check_installed
    [ "$(last_line "$log")" = "result: 0 none" ] || fail "the log ends with '$(last_line "$log")'"
    for step in "lock taken" "extraction folder created" "digests checked" "staged copies flushed" "committed"; do
        grep -q "$step" "$log" || fail "the log has no line for '$step'"
    done
fi
unset FAULT_DELAY_US

# A full disk, in each language.
full_disk() {
    local code=$1 locale=$2 title=$3
    prefix=full-disk
    local disk="$scratch/disk-$code.img" mounted="$scratch/$prefix-$code/home" log="$scratch/full-$code.log"
    truncate -s 8M "$disk"
    mkfs.ext4 -q -F -m 0 "$disk" > /dev/null 2>&1 && mkdir -p "$mounted" && mount -o loop "$disk" "$mounted" 2> /dev/null \
        || return 77
    rmdir "$mounted/lost+found"
    local before
    before=$(df --output=used "$mounted" | tail -n 1)

    if start_wizard "$code" "$locale" "$title" "/LOG=$log"; then
        through_to_install
        release_installation
        local started=$SECONDS
        shoot 2-failure 1-folder
        local ended=$(( SECONDS - started ))
        [ "$ended" -le 2 ] || fail "the failure page took $ended s ($language)"
        [ "$(last_line "$log")" = "result: 3 notEnoughSpace" ] || fail "the log ends with '$(last_line "$log")' ($language)"
        click_at 825 601              # Close
        end_wizard button
        [ -z "$(ls -A "$mounted")" ] || fail "the full disk holds $(ls -A "$mounted") ($language)"
        [ "$(df --output=used "$mounted" | tail -n 1)" = "$before" ] || fail "blocks were written to the full disk ($language)"
    fi
    umount "$mounted"
}

skipped=0
for language_case in "en en_US.UTF-8 SOLAR CANYON — Installer" "pl pl_PL.UTF-8 SOLAR CANYON — Instalator" \
                     "fr fr_FR.UTF-8 SOLAR CANYON — Installateur"; do
    set -- $language_case
    full_disk "$1" "$2" "${*:3}" || skipped=1
done

if [ "$failures" -eq 0 ] && [ "$skipped" -eq 1 ]; then
    echo "wizard reasons: the full disk skipped, loop devices are refused here"
    exit 77
fi
finish "wizard reasons"
