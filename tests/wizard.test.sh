#!/usr/bin/env bash
# The wizard as a user drives it: the real executable on the X display, clicked with xdotool in English,
# Polish and French. Each run ticks the toggle, presses Next, Install (into the default folder of a
# throwaway home) and, on the result page, Close; it must exit with 0 and leave the product installed.
# A screenshot of every page goes to $BUILD_DIR/screenshots/.
set -uo pipefail

source "$(dirname "$0")/wizard-support.sh"
prefix=wizard

# A point of the panel's 1000 × 650 design, shown at 0.75 scale from the window's origin.
click_at() {
    xdotool mousemove --window "$window" $(( $1 * 3 / 4 )) $(( $2 * 3 / 4 )) click 1
}

run_wizard() {
    local quit_by=$4
    start_wizard "$1" "$2" "$3" || return
    shoot 1-license

    click_at 825 601                  # Next, refused while the licence is not accepted
    sleep 1
    click_at 58 525                   # the accept toggle
    shoot 2-license-accepted 1-license
    [ "$(pixel_at 2-license-accepted 62 530)" != "$(pixel_at 1-license 62 530)" ] || fail "toggle not ticked ($language)"
    click_at 825 601                  # Next
    shoot 3-folder 2-license-accepted
    click_at 825 601                  # Install
    shoot 4-installing 3-folder

    # The window's close button is ignored while the installation runs.
    window_manager close "$window"
    sleep 1
    kill -0 "$pid" 2> /dev/null || fail "the close button ended an installation ($language)"

    release_installation
    wait_for_installation
    shoot 5-result 4-installing

    if [ "$quit_by" = button ]; then
        click_at 825 601              # Close
    else
        window_manager close "$window"
    fi
    end_wizard "$quit_by"
    check_installed
}

hold_window_manager
run_wizard en en_US.UTF-8 "SOLAR CANYON — Installer" button
run_wizard pl pl_PL.UTF-8 "SOLAR CANYON — Instalator" button
run_wizard fr fr_FR.UTF-8 "SOLAR CANYON — Installateur" close-button

# The three languages show different pages, while the backdrop is the same.
for page in 1-license 3-folder 5-result; do
    for other in pl fr; do
        cmp -s "$shots/wizard-en-$page.png" "$shots/wizard-$other-$page.png" && fail "$page is the same in en and $other"
    done
done

finish wizard
