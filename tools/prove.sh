#!/usr/bin/env bash
# Proves the installation under faults: builds the installer in build/ (or the folder given), then runs
# the fault sweep, the interruption test, termination signals, pairs of concurrent runs, the crash states
# on ext4, the hostile archives with a short fuzz run (FUZZ_SECONDS, default 60), the odd destinations and
# the odd folder texts, the rollback under double faults (FAULT_FIRST_FAULTS, default 60) and every
# failure reason, and prints their figures. Crash states
# that were skipped (exit 77, where loop devices are refused) prove nothing, so they count as a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

.ci/install-packages
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null \
    && cmake --build "$build" -j "$(nproc)" --target installer fault_shim rollback_shim || exit 1

BUILD_DIR=$(cd "$build" && pwd)
export BUILD_DIR INSTALLER="$BUILD_DIR/installer" SOURCE_DIR="$PWD"
export FUZZ_SECONDS=${FUZZ_SECONDS:-60} FAULT_FIRST_FAULTS=${FAULT_FIRST_FAULTS:-60}
report=$(mktemp)
trap 'rm -f "$report"' EXIT
failed=0

for test in fault-sweep interrupt signals concurrent-runs crash-states fuzz odd-destinations folder-texts \
            double-faults failure-reasons volume-reasons; do
    echo "== $test"
    bash "tests/$test.test.sh" | tee -a "$report"
    [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
done

echo "== Figures"
grep -E '^(Fault sweep|Interruptions|Termination signals|Concurrent installations|Crash states|Hostile archives|Fuzz regressions|Fuzzing|Odd destinations|Folder texts|Double faults|Failure reasons.*):' "$report"
[ "$failed" -eq 0 ] && echo "Every fault point, interruption, signal, pair, crash state, hostile archive, odd destination, folder text, double fault and failure reason held." \
    || echo "Something did not hold or was skipped: see above."
exit "$failed"
