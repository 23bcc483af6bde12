#!/usr/bin/env bash
# The rollback under double faults: each failing call of the transaction, with each call of the rollback
# that follows failed as well (tests/fault/double_faults.py says what is checked). FAULT_FIRST_FAULTS sets
# how many first faults are tried, FAULT_JOBS how many runs go at once.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/double_faults.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/tests/fault/rollback_shim.so" "$BUILD_DIR/resources/backend.exe" "${FAULT_FIRST_FAULTS:-20}"
