#!/usr/bin/env bash
# Each reason a failed installation gives that needs no file system of its own, through the real
# executable's silent mode (tests/fault/failure_reasons.py says what is checked). With "volumes", the
# reasons that need file systems on loop devices instead (volume-reasons.test.sh).
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/failure_reasons.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/tests/fault/rollback_shim.so" "$BUILD_DIR/resources/backend.exe" "${1:-plain}"
