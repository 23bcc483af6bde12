#!/usr/bin/env bash
# Installs what is missing, builds the installer and its tests in build/ (Release), and runs every test
# under a virtual X display. Meanwhile, at a lower priority, the unit tests again, in two sanitizer builds
# of their own:
#   build-asan/  Debug, with AddressSanitizer and UndefinedBehaviorSanitizer, so that JUCE's assertions
#                and leak detector are on too; a test that trips either fails;
#   build-tsan/  with ThreadSanitizer, only the tests of threaded code (tests/CMakeLists.txt names them).
# Each sanitizer build's output goes to test.log in its folder, and is shown once the Release tests end.
# Arguments go to every CTest run, e.g. -R UnpackPayload.
set -euo pipefail
cd "$(dirname "$0")/.."

.ci/install-packages

jobs=$(nproc)
test_jobs=$(( jobs > 6 ? 6 : jobs ))

# run_tests FOLDER DISPLAY [CTEST ARGUMENT...]: the tests of one build on a virtual display of their own,
# the first free one from DISPLAY on, so that runs side by side never share one.
run_tests() {
    local build=$1 display=$2
    shift 2
    (cd "$build" && xvfb-run -a -n "$display" -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$test_jobs" "$@")
}

# sanitized FOLDER BUILD-TYPE SANITIZERS DISPLAY [CTEST ARGUMENT...]: builds the unit tests with the
# sanitizers and runs them, at a lower priority, so that the Release tests, some of which time what they
# see, keep the processors.
sanitized() {
    local build=$1 type=$2 sanitizers=$3 display=$4
    shift 4
    mkdir -p "$build"
    renice -n 10 -p "$BASHPID" > /dev/null
    {
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="$type" "-DINSTALLER_SANITIZERS=$sanitizers" \
            && cmake --build "$build" -j "$jobs" --target installer_tests \
            && run_tests "$build" "$display" -L '^unit$' "$@"
    } > "$build/test.log" 2>&1
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

declare -A sanitizer_runs
sanitized build-asan Debug "address;undefined" 120 "$@" &
sanitizer_runs[build-asan]=$!
sanitized build-tsan RelWithDebInfo thread 140 "$@" &
sanitizer_runs[build-tsan]=$!

status=0
run_tests build 100 "$@" || status=1

for build in build-asan build-tsan; do
    if wait "${sanitizer_runs[$build]}"; then
        tail -n 8 "$build/test.log"
    else
        cat "$build/test.log"
        echo "FAIL: the unit tests in $build"
        status=1
    fi
done

exit "$status"
