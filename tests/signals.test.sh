#!/usr/bin/env bash
# Termination signals: the silent installation stopped at chosen file-system calls, sent SIGTERM, SIGHUP or
# SIGINT and let go on (tests/fault/signals.py says what is checked). FAULT_SIGNAL_POINTS sets how many
# calls are tried, FAULT_JOBS how many runs go at once.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/signals.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${FAULT_SIGNAL_POINTS:-300}"
