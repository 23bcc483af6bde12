#!/usr/bin/env bash
# Crash states of removals: copies of an ext4 image taken at every rename, removal and flush of
# /UNINSTALL /S and after it exits, each repaired, mounted read-only and judged
# (tests/fault/removal_crash_states.py says what is checked). Needs root for the loop devices; FAULT_JOBS
# sets how many runs go at once.
# Skips with 77 where loop devices or mounting are refused.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/removal_crash_states.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe"
