#!/usr/bin/env bash
# Interrupted removals: /UNINSTALL /S killed with SIGKILL at each file-system call, then removed again
# (tests/fault/removal_proofs.py says what is checked). FAULT_REMOVAL_POINTS sets how many calls are
# tried, FAULT_JOBS how many runs go at once.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/removal_proofs.py" kills "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${FAULT_REMOVAL_POINTS:-1000}"
