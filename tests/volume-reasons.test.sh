#!/usr/bin/env bash
# The reasons that need file systems of their own (loop devices): full before the run, filling during it, read-only, through the real
# executable's silent mode (tests/fault/failure_reasons.py says what is checked).
# Skips with 77
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/failure_reasons.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/tests/fault/rollback_shim.so" "$BUILD_DIR/resources/backend.exe" volumes
