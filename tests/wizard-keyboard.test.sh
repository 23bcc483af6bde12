#!/usr/bin/env bash
# The wizard from the keyboard alone: the real executable on the X display, driven with xdotool key
# presses and never the mouse. In English, Polish and French: Space ticks the toggle, Return presses
# Next, Return presses Install (into the default folder of a throwaway home), and once the installation
# has ended Return presses Close; it must exit with 0 and leave the product installed. Escape is
# refused while installing; another run cancels with Escape from the folder page and installs nothing,
# and a third is ended by SIGTERM while it installs.
# Screenshots of each page, with the focus mark once a key was pressed, go to $BUILD_DIR/screenshots/.
set -uo pipefail

source "$(dirname "$0")/wizard-support.sh"
prefix=keyboard

# Keys go where the X input focus is, which the window takes when it opens.
press() {
    xdotool key --clearmodifiers "$@"
}

check_window_has_focus() {
    local focused tries=0
    until focused=$(xdotool getwindowfocus 2> /dev/null); [ "$focused" = "$window" ] || [ $tries -ge 25 ]; do
        tries=$((tries + 1))
        sleep 0.2
    done
    [ "$focused" = "$window" ] || fail "the window did not get the keyboard focus ($language)"
}

# Whether a design point of a screenshot shows the accent colour, as the focus mark does.
is_accent() {
    convert "$shots/$prefix-$language-$1.png" -format "%[fx:p{$(( $2 * 3 / 4 )),$(( $3 * 3 / 4 ))}.b > 0.6 && p{$(( $2 * 3 / 4 )),$(( $3 * 3 / 4 ))}.r < 0.4 ? 1 : 0]" info: | grep -qx 1
}

# Points on the focus marks around the toggle's caption (its top edge) and the licence text (its left edge).
toggle_mark=(200 508)
text_mark=(43 350)

# JUCE's X11 layer asks gsettings for the desktop theme; the memory backend keeps dconf's cache out of
# the home folder, which must stay empty after a cancelled run.
export GSETTINGS_BACKEND=memory

run_with_keys() {
    start_wizard "$@" || return
    check_window_has_focus
    shoot 1-license
    is_accent 1-license "${toggle_mark[@]}" && fail "a focus mark before any key ($language)"

    press space                       # ticks the toggle, which holds the focus
    shoot 2-license-accepted 1-license
    [ "$(pixel_at 2-license-accepted 62 530)" != "$(pixel_at 1-license 62 530)" ] || fail "toggle not ticked ($language)"
    is_accent 2-license-accepted "${toggle_mark[@]}" || fail "no focus mark on the toggle ($language)"

    if [ "$language" = en ]; then
        press Tab Tab Tab             # Next, Cancel, the licence text
        shoot 2-license-text 2-license-accepted
        is_accent 2-license-text "${text_mark[@]}" || fail "no focus mark on the licence text"
        is_accent 2-license-text "${toggle_mark[@]}" && fail "the toggle keeps its focus mark"
        press Page_Down Page_Down     # the licence text scrolls
        shoot 2-license-text-scrolled 2-license-text
        press Tab                     # round to the toggle again
        shoot 2-license-toggle-again 2-license-text-scrolled
        is_accent 2-license-toggle-again "${toggle_mark[@]}" || fail "Tab did not come round to the toggle"
        is_accent 2-license-toggle-again "${text_mark[@]}" && fail "the licence text keeps its focus mark"
    fi

    press Return                      # Next
    shoot 3-folder 2-license-accepted

    if [ "$language" = en ]; then
        press Tab Tab                 # Cancel, the folder field
        shoot 3-folder-field 3-folder
        press Tab Tab                 # Browse, Back
        shoot 3-folder-back 3-folder-field
        press shift+Tab shift+Tab shift+Tab shift+Tab
        shoot 3-folder-install-again 3-folder-back
    fi

    press Return                      # Install
    shoot 4-installing 3-folder

    # Neither Escape nor Return does anything while the installation runs.
    press Escape Return
    sleep 1
    kill -0 "$pid" 2> /dev/null || fail "Escape ended an installation ($language)"

    release_installation
    wait_for_installation
    shoot 5-result 4-installing

    press Return                      # Close
    end_wizard Return
    check_installed
}

hold_window_manager
run_with_keys en en_US.UTF-8 "SOLAR CANYON — Installer"
run_with_keys pl pl_PL.UTF-8 "SOLAR CANYON — Instalator"
run_with_keys fr fr_FR.UTF-8 "SOLAR CANYON — Installateur"

# Cancel with Escape on the folder page: the process ends with 0 and nothing is installed.
if start_wizard cancel en_US.UTF-8 "SOLAR CANYON — Installer"; then
    check_window_has_focus
    shoot 1-license
    press space
    shoot 2-license-accepted 1-license
    press Return
    shoot 3-folder 2-license-accepted
    press Escape
    end_wizard Escape
    [ -z "$(ls -A "$home")" ] || fail "Escape left files in the home folder: $(ls -A "$home")"
    [ -z "$(ls -A "$tmp")" ] || fail "Escape left files in the temporary folder"
fi

# A termination signal during the installation (a log-out, a shutdown): the installation rolls back,
# the wizard closes with exit code 3, the earlier installation stays as it was and the temporary
# folder is left empty.
if start_wizard terminated en_US.UTF-8 "SOLAR CANYON — Installer"; then
    env -u LD_PRELOAD HOME="$home" TMPDIR="$tmp" XDG_CACHE_HOME="$(dirname "$tmp")/cache" "$INSTALLER" /S /ACCEPTLICENSE \
        "/VST3DIR=$home/Library/Audio/Plug-Ins/VST3" || fail "the earlier installation failed"
    earlier=$(cd "$home" && find Library -type f -print0 | sort -z | xargs -0 sha256sum)
    check_window_has_focus
    press space Return Return
    shoot 4-installing
    kill -TERM "$pid"
    release_installation
    end_wizard SIGTERM 3
    [ "$(cd "$home" && find Library -type f -print0 | sort -z | xargs -0 sha256sum)" = "$earlier" ] \
        || fail "SIGTERM changed the earlier installation"
    [ -z "$(ls -A "$tmp")" ] || fail "SIGTERM left files in the temporary folder: $(ls -A "$tmp")"
fi

finish wizard-keyboard
