#!/usr/bin/env bash
# Proves the installation and the removal under faults: builds the installer in build/ (or the folder
# given), then runs every CTest test labelled proof (tests/CMakeLists.txt and docs/proofs.md say which and
# what each proves) with bigger budgets than CTest gives them, without CTest's time limits, and prints
# their figures, which it also writes to proof-figures.txt in the build folder. Crash states or a full
# disk that were skipped (exit 77, where loop devices are refused) prove nothing, so they count as a
# failure.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

.ci/install-packages
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null \
    && cmake --build "$build" -j "$(nproc)" || exit 1

BUILD_DIR=$(cd "$build" && pwd)
export BUILD_DIR INSTALLER="$BUILD_DIR/installer" SOURCE_DIR="$PWD"
export FUZZ_SECONDS=${FUZZ_SECONDS:-60} FAULT_FIRST_FAULTS=${FAULT_FIRST_FAULTS:-60}
report=$(mktemp)
tests=$(mktemp)
trap 'rm -f "$report" "$tests"' EXIT
(cd "$BUILD_DIR" && ctest --show-only=json-v1 -L '^proof$') > "$tests" || exit 1
mapfile -t proofs < <(jq -r '.tests[].name' "$tests")
failed=0

# Runs one test as CTest registered it, with its command, environment (the variables it sets and those
# it unsets) and working folder, but without its time limit, which the bigger budgets here may pass.
run_test() {
    python3 - "$tests" "$1" <<'EOF'
import json, os, sys

registered, name = sys.argv[1:]
test = next(t for t in json.load(open(registered))["tests"] if t["name"] == name)
properties = {p["name"]: p["value"] for p in test.get("properties", [])}
os.environ.update(v.split("=", 1) for v in properties.get("ENVIRONMENT", []))
for variable, change in (v.split("=", 1) for v in properties.get("ENVIRONMENT_MODIFICATION", [])):
    if change.startswith("unset:"):
        os.environ.pop(variable, None)
os.chdir(properties["WORKING_DIRECTORY"])
os.execvp(test["command"][0], test["command"])
EOF
}

export NEIGHBOURS_RACE_RUNS=${NEIGHBOURS_RACE_RUNS:-50}
export ENTRY_SWAP_RECOVERY_POINTS=${ENTRY_SWAP_RECOVERY_POINTS:-1000}

for test in "${proofs[@]}"; do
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
    "Concurrent removals and verifications" "Removal crash states" "Removal keeps" "update-keeps" "removal-record"
)
pattern=$(IFS="|"; echo "${figures[*]}")
grep -E "^(For every user: )?($pattern)" "$report" | tee "$BUILD_DIR/proof-figures.txt"
[ "$failed" -eq 0 ] && echo "Every fault point, interruption, signal, pair, crash state, attack, hostile archive, odd destination, folder text, double fault, failure reason, finding and removal held, for a user and for every user." \
    || echo "Something did not hold or was skipped: see above."
exit "$failed"
