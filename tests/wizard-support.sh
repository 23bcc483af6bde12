# Sourced by the wizard scripts: the real executable on a virtual X display of the script's own, one
# wizard at a time, so that nothing another test does takes its window's keyboard focus or moves its
# mouse. `start_wizard` opens the wizard in a throwaway
# home with its installation held back at its first folder, `shoot` takes settled screenshots,
# `release_installation` and `wait_for_installation` let the installation run to its end, `end_wizard`
# waits for the process to quit, `check_installed` compares the installed VST3 files with the
# payload's manifest, and `expect_read` reads a screenshot back with OCR. The script sets `prefix`,
# which names its screenshots and scratch folders.

: "${INSTALLER:?}" "${BUILD_DIR:?}"

# Xvfb picks a free display itself and writes its number once it takes connections, so that scripts
# started together never race for one.
if [ -z "${WIZARD_DISPLAY_OWNED:-}" ]; then
    display_folder=$(mktemp -d)
    mkfifo "$display_folder/number"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$display_folder/number" 2> "$display_folder/xvfb.log" &
    xvfb=$!
    if ! read -r display_number < "$display_folder/number"; then
        cat "$display_folder/xvfb.log"
        echo "FAIL: no virtual display"
        exit 1
    fi
    WIZARD_DISPLAY_OWNED=1 DISPLAY=":$display_number" bash "$0" "$@"
    status=$?
    kill "$xvfb"
    wait "$xvfb" 2> /dev/null
    rm -rf "$display_folder"
    exit "$status"
fi

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

shim="$BUILD_DIR/tests/fault/fault_shim.so"
archive="$BUILD_DIR/resources/backend.exe"
shots="$BUILD_DIR/screenshots"
mkdir -p "$shots"

differing_pixels() {
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# same_as <shot> <earlier shot>: whether both exist and show the same pixels.
same_as() {
    [ -f "$2" ] && [ "$(differing_pixels "$1" "$2")" = 0 ]
}

# Screenshot NAME once the window shows something other than screenshot PREVIOUS (when given) and has
# held still, so that a busy machine cannot make the test look at a page before it is drawn. A text
# field's caret blinks, and shots taken at its own pace would never show the same frame twice running,
# so a shot that matches the one before the last counts as held still too.
shoot() {
    local name=$1 previous=${2:-} now="$scratch/now.png" last="$scratch/last.png" earlier="$scratch/earlier.png"
    local target="$shots/$prefix-$language-$name.png" tries=0

    while [ $tries -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.2
        import -window "$window" "$now" 2> /dev/null || continue
        if [ -n "$previous" ] && same_as "$now" "$shots/$prefix-$language-$previous.png"; then
            continue
        fi
        if same_as "$now" "$last" || same_as "$now" "$earlier"; then
            mv "$now" "$target"
            rm -f "$last" "$earlier"
            return
        fi
        [ -f "$last" ] && mv "$last" "$earlier"
        mv "$now" "$last"
    done

    rm -f "$last" "$earlier"
    fail "no settled screenshot of $name ($language)"
}

# Text as OCR is compared: in small letters, with the i, l and I that it mixes up taken as one letter,
# and "&", which it reads for an "a" now and then, taken as that letter (the temporary folder's random
# name moves the words of a reason from one run to the next, and with them what OCR makes of them).
normalised() {
    tr '\n' ' ' | tr -s ' ' | tr '[:upper:]' '[:lower:]' | tr 'l|&' 'iia'
}

# The words OCR reads in a screenshot, in the language that `ocr_language` names (eng, pol, fra): the
# shot is enlarged and turned dark on light.
read_shot() {
    convert "$shots/$prefix-$language-$1.png" -resize 300% -colorspace Gray -negate "$scratch/ocr.png"
    tesseract "$scratch/ocr.png" - -l "$ocr_language" 2> /dev/null | normalised
}

# expect_read SHOT TEXT...: OCR reads each text in the screenshot.
expect_read() {
    local shot=$1 seen wanted
    shift
    seen=$(read_shot "$shot")
    for text in "$@"; do
        wanted=$(printf '%s' "$text" | normalised)
        [[ "$seen" == *"$wanted"* ]] || fail "'$text' not read on $shot ($language): $seen"
    done
}

# The colour of a design point in a screenshot.
pixel_at() {
    convert "$shots/$prefix-$language-$1.png" -format "%[pixel:p{$(( $2 * 3 / 4 )),$(( $3 * 3 / 4 ))}]" info:
}

# Plays the window manager's part for the window's close button: "hold PID READY" creates the atoms a
# window manager would have made before any window opens, says so by writing a line to READY, and keeps
# them by staying connected (the display resets when its last client leaves) until process PID ends;
# "close WINDOW" sends the close request.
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
    with open(sys.argv[3], "w") as ready:
        ready.write("held\n")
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

# hold_window_manager: the window manager's atoms made and held for the rest of the script; returns once
# they are there.
hold_window_manager() {
    local ready="$scratch/window-manager-ready"
    mkfifo "$ready"
    window_manager hold $$ "$ready" &
    read -r < "$ready"
    rm -f "$ready"
}

# The icon the window gives the desktop: a 64 × 64 _NET_WM_ICON whose opaque pixels, the logo, lie in
# rows 25 to 38.
check_icon() {
    xprop -id "$window" -notype -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON | python3 -c '
import sys
text = sys.stdin.read()
values = [int(v) for v in text.partition("=")[2].split(",")] if "=" in text else []
if values[:2] != [64, 64] or len(values) != 2 + 64 * 64:
    sys.exit("no 64 x 64 icon: " + text[:80])
rows = {i // 64 for i, argb in enumerate(values[2:]) if argb >> 24}
if not rows or min(rows) < 25 or max(rows) > 38:
    sys.exit("icon rows with ink: %s" % sorted(rows))' || fail "window icon ($language)"
}

# start_wizard LANGUAGE LOCALE TITLE [ARGUMENT...]: opens the wizard in a throwaway home. The
# installation stops at its first folder under the extraction folder until `release_installation`: the
# fault library logs each watched call into the gate, a pipe nobody reads yet. `gate_ops` and
# `gate_path` choose other calls to hold it at, and `gate_fault_at` makes one of them fail (FAULT_AT). Sets pid, window, home
# and tmp; returns 1 when no window opens.
start_wizard() {
    language=$1
    local locale=$2 title=$3
    shift 3
    home="$scratch/$prefix-$language/home"
    tmp="$scratch/$prefix-$language/tmp"
    gate="$scratch/$prefix-$language/gate"
    mkdir -p "$home" "$tmp"
    mkfifo "$gate"

    local folders="$scratch/$prefix-$language"
    env -u LC_ALL -u LC_MESSAGES LANG="$locale" HOME="$home" TMPDIR="$tmp" XDG_CACHE_HOME="$folders/cache" \
        XDG_STATE_HOME="${XDG_STATE_HOME:-$folders/state}" XDG_CONFIG_HOME="$folders/config" XDG_DATA_HOME="$folders/data" \
        XDG_RUNTIME_DIR="$folders/runtime" \
        LD_PRELOAD="$shim" FAULT_OPS="${gate_ops:-mkdir}" FAULT_PATH="${gate_path:-KORVEL-Native-}" FAULT_AT="${gate_fault_at:-}" \
        FAULT_LOG="$gate" \
        "$INSTALLER" "$@" &
    pid=$!

    window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
        fail "no window ($language)"
        kill "$pid"
        return 1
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
    check_icon
}

release_installation() {
    cat "$gate" > /dev/null &
    reader=$!
    exec 4> "$gate"
}

vst3_executable() {
    echo "$home/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon"
}

wait_for_installation() {
    local waited=0
    until [ -x "$(vst3_executable)" ] && [ -z "$(ls -A "$tmp")" ] || [ $waited -ge 120 ]; do
        sleep 1
        waited=$((waited + 1))
    done
}

# end_wizard HOW [CODE]: the process, asked to quit by HOW, ends within ten seconds with exit code CODE
# (0 when not given).
end_wizard() {
    local how=$1 expected=${2:-0} code=0 waited=0
    while kill -0 "$pid" 2> /dev/null && [ $waited -lt 20 ]; do sleep 0.5; waited=$((waited + 1)); done
    if kill -0 "$pid" 2> /dev/null; then
        fail "$how did not quit ($language)"
        kill "$pid"
    fi
    wait "$pid" || code=$?
    if [ -n "${reader:-}" ]; then
        exec 4>&-
        wait "$reader" 2> /dev/null
        reader=
    fi

    [ "$code" -eq "$expected" ] || fail "exit code $code after $how, expected $expected ($language)"
}

# Every installed VST3 file matches its digest in the payload's manifest.
check_installed() {
    python3 "$(dirname "${BASH_SOURCE[0]}")/fault/payload_items.py" sums "$archive" \
        "$home/Library/Audio/Plug-Ins/VST3" "$home" > "$scratch/sums"
    [ -s "$scratch/sums" ] || fail "no files in the manifest ($language)"
    sha256sum --quiet -c "$scratch/sums" || fail "installed files differ from the manifest ($language)"
    [ -x "$(vst3_executable)" ] || fail "VST3 executable missing or not executable ($language)"
}
