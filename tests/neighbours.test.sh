#!/usr/bin/env bash
# Hostile neighbours: another user plants the log's name, owns or writes the temporary folder and swaps
# the extraction folder for its own, squats the installation lock, takes the names of a run's in shared
# plug-in folders, and root runs with a user's HOME; a second process of the user's swaps the extraction
# folder in a trusted temporary folder (tests/fault/neighbours.py says what is checked). Needs root, for
# the second user. NEIGHBOURS_RACE_RUNS sets how many runs each race gets.
# A proof: tools/prove.sh runs it too.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

if [ "$(id -u)" -ne 0 ]; then
    echo "Hostile neighbours: skipped, a second user needs root."
    exit 77
fi

exec python3 "$here/fault/neighbours.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${NEIGHBOURS_RACE_RUNS:-10}"
