#!/usr/bin/env bash
# The fault sweep: one silent installation over an older one, rerun with each chosen file-system call
# failing (tests/fault/sweep.py says how the calls are chosen and what is checked after each run).
# FAULT_SWEEP_POINTS sets how many calls are tried, FAULT_JOBS how many runs go at once.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/sweep.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${FAULT_SWEEP_POINTS:-1000}"
