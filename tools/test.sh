#!/usr/bin/env bash
# Installs what is missing, builds the installer and its tests in build/ (Release), and runs every test
# under a virtual X display. Then the unit tests again, in two sanitizer builds of their own:
#   build-asan/  Debug, with AddressSanitizer and UndefinedBehaviorSanitizer, so that JUCE's assertions
#                and leak detector are on too; a test that trips either fails;
#   build-tsan/  with ThreadSanitizer, only the tests of threaded code (tests/CMakeLists.txt names them).
# Arguments go to every CTest run, e.g. -R UnpackPayload.
set -euo pipefail
cd "$(dirname "$0")/.."

.ci/install-packages

jobs=$(nproc)
test_jobs=$(( jobs > 4 ? 4 : jobs ))

run_tests() {
    local build=$1
    shift
    (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$test_jobs" "$@")
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
run_tests build "$@"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug "-DINSTALLER_SANITIZERS=address;undefined"
cmake --build build-asan -j "$jobs" --target installer_tests
run_tests build-asan -L unit "$@"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINSTALLER_SANITIZERS=thread
cmake --build build-tsan -j "$jobs" --target installer_tests
run_tests build-tsan -L unit "$@"
