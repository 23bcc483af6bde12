#!/usr/bin/env bash
# The wizard as a user drives it: the real executable on the X display, clicked with xdotool in English,
# Polish and French. Each run ticks the toggle, presses Next, Install (into the default folder of a
# throwaway home) and, on the result page, Close; it must exit with 0 and leave the product installed.
# A screenshot of every page goes to $BUILD_DIR/screenshots/.
# Runs alone: it moves the mouse of the display the other tests share.
set -uo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a bash "$0" "$@"
fi

shim="$BUILD_DIR/tests/fault/fault_shim.so"
archive="$BUILD_DIR/resources/backend.exe"
shots="$BUILD_DIR/screenshots"
source "$(dirname "$0")/checks.sh"
mkdir -p "$shots"

# A point of the panel's 1000 × 650 design, shown at 0.75 scale from the window's origin.
click_at() {
    xdotool mousemove --window "$window" $(( $1 * 3 / 4 )) $(( $2 * 3 / 4 )) click 1
}

differing_pixels() {
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# Screenshot NAME once the window shows something other than screenshot PREVIOUS (when given) and has
# held still, so that a busy machine cannot make the test look at a page before it is drawn.
shoot() {
    local name=$1 previous=${2:-} now="$scratch/now.png" last="$scratch/last.png" tries=0
    local target="$shots/wizard-$language-$name.png"

    while [ $tries -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.2
        import -window "$window" "$now" 2> /dev/null || continue
        if [ -n "$previous" ] && [ "$(differing_pixels "$now" "$shots/wizard-$language-$previous.png")" = 0 ]; then
            continue
        fi
        if [ -f "$last" ] && [ "$(differing_pixels "$now" "$last")" = 0 ]; then
            mv "$now" "$target"
            rm -f "$last"
            return
        fi
        mv "$now" "$last"
    done

    rm -f "$last"
    fail "no settled screenshot of $name ($language)"
}

# Plays the window manager's part for the window's close button: "hold PID" creates the atoms a window
# manager would have made before any window opens and keeps them by staying connected (the display
# resets when its last client leaves) until process PID ends; "close WINDOW" sends the close request.
window_manager() (
    exec python3 - "$@" <<'PYTHON'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
display = x.XOpenDisplay(None)
atoms = {name: x.XInternAtom(display, name.encode(), 0)
         for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING")}
if sys.argv[1] == "hold":
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XFlush(display)
    import os, time
    while True:  # until the test that started it has ended
        try:
            os.kill(int(sys.argv[2]), 0)
        except OSError:
            sys.exit(0)
        time.sleep(0.5)
if sys.argv[1] == "close":
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(sys.argv[2])
    event.xclient.message_type = atoms["WM_PROTOCOLS"]
    event.xclient.format = 32
    event.xclient.data[0] = atoms["WM_DELETE_WINDOW"]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XFlush(display)
x.XCloseDisplay(display)
PYTHON
)

# The colour of a design point in a screenshot.
pixel_at() {
    convert "$shots/wizard-$language-$1.png" -format "%[pixel:p{$(( $2 * 3 / 4 )),$(( $3 * 3 / 4 ))}]" info:
}

run_wizard() {
    language=$1
    local locale=$2 title=$3 quit_by=$4
    local home="$scratch/$language/home" tmp="$scratch/$language/tmp" gate="$scratch/$language/gate"
    mkdir -p "$home" "$tmp"
    mkfifo "$gate"

    # The installation stops at its first folder under the extraction folder until the test has seen the
    # installing page: the fault library logs each watched call into the gate, a pipe nobody reads yet.
    env -u LC_ALL -u LC_MESSAGES LANG="$locale" HOME="$home" TMPDIR="$tmp" \
        LD_PRELOAD="$shim" FAULT_OPS=mkdir FAULT_PATH=KORVEL-Native- FAULT_LOG="$gate" \
        "$INSTALLER" &
    local pid=$!

    window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
        fail "no window ($language)"
        kill "$pid"
        return
    fi

    local shown
    shown=$(LC_ALL=C.UTF-8 xprop -id "$window" WM_NAME | sed -n 's/^WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p')
    [ "$shown" = "$title" ] || fail "title '$shown' ($language)"
    local tries=0
    while eval "$(xdotool getwindowgeometry --shell "$window")"; [ "$WIDTH" != 750 ] || [ "$HEIGHT" != 488 ]; do
        tries=$((tries + 1))
        [ $tries -lt 50 ] || break
        sleep 0.2
    done
    [ "$WIDTH" -eq 750 ] && [ "$HEIGHT" -eq 488 ] || fail "window is ${WIDTH}x$HEIGHT ($language)"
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

    # Let the installation go on.
    cat "$gate" > /dev/null &
    local reader=$!
    exec 4> "$gate"

    local waited=0
    until [ -x "$home/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" ] \
          && [ -z "$(ls -A "$tmp")" ] || [ $waited -ge 120 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    shoot 5-result 4-installing

    if [ "$quit_by" = button ]; then
        click_at 825 601              # Close
    else
        window_manager close "$window"
    fi
    local code=0 waited=0
    while kill -0 "$pid" 2> /dev/null && [ $waited -lt 20 ]; do sleep 0.5; waited=$((waited + 1)); done
    if kill -0 "$pid" 2> /dev/null; then
        fail "$quit_by did not quit ($language)"
        kill "$pid"
    fi
    wait "$pid" || code=$?
    exec 4>&-
    wait "$reader" 2> /dev/null

    [ "$code" -eq 0 ] || fail "exit code $code ($language)"

    # Every installed VST3 file matches its digest in the payload's manifest.
    unzip -p "$archive" manifest.json | python3 -c '
import json, sys
for f in json.load(sys.stdin)["files"]:
    if f["path"].startswith("VST3/"):
        print(f["sha256"] + "  " + sys.argv[1] + "/" + f["path"][5:])' "$home/Library/Audio/Plug-Ins/VST3" > "$scratch/$language/sums"
    [ -s "$scratch/$language/sums" ] || fail "no VST3 files in the manifest ($language)"
    sha256sum --quiet -c "$scratch/$language/sums" || fail "installed VST3 files differ from the manifest ($language)"
    [ -x "$home/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" ] \
        || fail "VST3 executable missing or not executable ($language)"
}

window_manager hold $$ &
sleep 1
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
