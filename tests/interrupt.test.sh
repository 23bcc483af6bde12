#!/usr/bin/env bash
# Interruptions: the silent installation killed with SIGKILL at chosen file-system calls over its run and
# over a rollback, each followed by a normal installation (tests/fault/interrupt.py says what is checked).
# FAULT_INTERRUPT_POINTS sets how many calls are tried, FAULT_JOBS how many runs go at once.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/interrupt.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${FAULT_INTERRUPT_POINTS:-400}"
