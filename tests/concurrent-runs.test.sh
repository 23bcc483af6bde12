#!/usr/bin/env bash
# Two installations at once into one home, with and without one of them failing (tests/fault/concurrent_runs.py
# says what is checked). FAULT_PAIRS sets how many pairs are started, FAULT_JOBS how many go at once.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/concurrent_runs.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${FAULT_PAIRS:-150}"
