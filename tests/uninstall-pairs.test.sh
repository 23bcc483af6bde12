#!/usr/bin/env bash
# Pairs of runs started together in one home: installation with removal, removal with removal, and
# verification with installation or removal (tests/fault/removal_pairs.py says what is checked).
# FAULT_PAIRS sets how many pairs are started, FAULT_JOBS how many go at once.
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/removal_pairs.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" "${FAULT_PAIRS:-160}"
