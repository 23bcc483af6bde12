#!/usr/bin/env bash
# A computer that several people use: another user races, holds locks and plants entries against the
# silent installation, under umasks 000 and 077, and a run killed on a nearly full disk
# (tests/fault/shared_computer.py says what is checked). Needs root, for the second user and the loop
# device. SHARED_RACE_RUNS sets how many runs each race gets.
# Skips with 77 where the loop device is refused (after every other check has passed).
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

if [ "$(id -u)" -ne 0 ]; then
    echo "Shared computer: skipped, a second user needs root."
    exit 77
fi

exec python3 "$here/fault/shared_computer.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${SHARED_RACE_RUNS:-10}"
