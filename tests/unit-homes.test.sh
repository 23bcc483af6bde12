#!/usr/bin/env bash
# The unit tests keep out of the developer's folders: the unit test program (but its window tests,
# WINDOW_TESTS, which run alone) runs with HOME and every XDG folder pointed at watched folders of their own, and when it ends
# nothing has appeared in any of them. The tests' throwaway homes stand in for all of them, and the test
# program unsets the XDG variables for the tests that make none.
set -uo pipefail

: "${BUILD_DIR:?}" "${WINDOW_TESTS:?}"
source "$(dirname "$0")/checks.sh"

watched=(home cache state config data runtime)
for folder in "${watched[@]}"; do
    mkdir -p "$scratch/$folder"
done

HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config" \
    XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
    "$BUILD_DIR/tests/installer_tests" --gtest_brief=1 "--gtest_filter=-$WINDOW_TESTS" > "$scratch/unit.log" 2>&1 \
    || fail "the unit tests failed: $(grep -E '^\[  FAILED  \]|Failure' "$scratch/unit.log" || tail -n 20 "$scratch/unit.log")"

for folder in "${watched[@]}"; do
    entry=$(find "$scratch/$folder" -mindepth 1 | head -n 1)
    [ -z "$entry" ] || fail "the unit tests wrote into the developer's $folder folder: ${entry#"$scratch/"}"
done

finish unit-homes
