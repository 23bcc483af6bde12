#!/usr/bin/env bash
# Proves the installation and the removal under faults: builds the installer in build/ (or the folder
# given), then runs the fault sweep, the interruption test, termination signals, pairs of concurrent runs,
# the crash states on ext4 and btrfs, each recovered by the next run, another user's attacks on a shared
# computer with a kill on a nearly full disk, a group member's swaps of the entries that a run for every
# user acts on in plug-in folders open to its group or to everyone (an installation, a removal, and the run
# after a killed installation), the hostile neighbours' (the log's name, the temporary folder, the lock,
# root with a user's HOME), the hostile archives with a short fuzz
# run (FUZZ_SECONDS, default 60), the odd destinations and the odd folder texts, the rollback under double faults
# (FAULT_FIRST_FAULTS, default 60), every failure reason and what the journal answers for (rollbacks that
# cannot finish, a neighbour's rename, kills on a nearly full disk) and what the installer trusts and acts
# on (journals of other places, shared state folders); then the verification's findings, the
# removal's main paths, and the removal's fault sweep, interruptions, signals, pairs and crash states; the
# fault sweep, the interruptions and the crash states of the installation for every user (/ALLUSERS, below
# a /Library of each run's); and prints their figures. Crash states or a full disk that were skipped
# (exit 77, where loop devices are refused) prove nothing, so they count as a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

.ci/install-packages
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null \
    && cmake --build "$build" -j "$(nproc)" --target installer fault_shim rollback_shim errno_shim || exit 1

BUILD_DIR=$(cd "$build" && pwd)
export BUILD_DIR INSTALLER="$BUILD_DIR/installer" SOURCE_DIR="$PWD"
export FUZZ_SECONDS=${FUZZ_SECONDS:-60} FAULT_FIRST_FAULTS=${FAULT_FIRST_FAULTS:-60}
report=$(mktemp)
tests=$(mktemp)
trap 'rm -f "$report" "$tests"' EXIT
(cd "$BUILD_DIR" && ctest --show-only=json-v1) > "$tests" || exit 1
failed=0

# Runs one test as CTest registered it, with its command, environment and working folder, but without
# its time limit, which the bigger budgets here may pass.
run_test() {
    python3 - "$tests" "$1" <<'EOF'
import json, os, sys

registered, name = sys.argv[1:]
test = next(t for t in json.load(open(registered))["tests"] if t["name"] == name)
properties = {p["name"]: p["value"] for p in test.get("properties", [])}
os.environ.update(v.split("=", 1) for v in properties.get("ENVIRONMENT", []))
os.chdir(properties["WORKING_DIRECTORY"])
os.execvp(test["command"][0], test["command"])
EOF
}

export NEIGHBOURS_RACE_RUNS=${NEIGHBOURS_RACE_RUNS:-50}
export ENTRY_SWAP_RECOVERY_POINTS=${ENTRY_SWAP_RECOVERY_POINTS:-1000}

for test in fault-sweep interrupt signals concurrent-runs crash-states shared-computer entry-swaps private-staging neighbours fuzz \
    odd-destinations folder-texts double-faults failure-reasons volume-reasons journal-cases journal-outlives identity-cases look-and-open \
    bundle-move verify \
    uninstall uninstall-fault-sweep \
    uninstall-interrupt uninstall-signals uninstall-pairs uninstall-crash-states all-users-fault-sweep \
    all-users-interrupt all-users-crash-states; do
    echo "== $test"
    run_test "$test" | tee -a "$report"
    [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
done

echo "== Figures"
# The figures' first words, one a proof or a row of one.
figures=(
    "Fault sweep" "Interruptions" "New plug-in bundles" "Termination signals" "Concurrent installations"
    "Crash states" "Flushes" "Swap races" "Held locks" "Planted backup" "Umask" "A failed first" "Full disk"
    "Shared computer" "Entry swaps" "Private staging" "Log link" "Injection" "Unlisted entry" "Lock squat" "Root with" "Name race"
    "Extraction folder swapped" "Hostile neighbours" "Hostile archives" "Fuzz regressions" "Fuzzing"
    "Odd destinations" "Folder texts" "Double faults" "Failure reasons" "Journal cases" "Journal outlives" "Identity cases" "Look and open"
    "Bundle move" "Verification"
    "Removal" "Removal fault sweep" "Removal interruptions" "Removal signals"
    "Concurrent removals and verifications" "Removal crash states"
)
pattern=$(IFS="|"; echo "${figures[*]}")
grep -E "^(For every user: )?($pattern)" "$report"
[ "$failed" -eq 0 ] && echo "Every fault point, interruption, signal, pair, crash state, attack, hostile archive, odd destination, folder text, double fault, failure reason, finding and removal held, for a user and for every user." \
    || echo "Something did not hold or was skipped: see above."
exit "$failed"
