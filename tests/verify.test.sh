#!/usr/bin/env bash
# /VERIFY over a table of damaged installations: each prints exactly its findings and exits with its code
# (tests/fault/verification.py lists the cases).
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/verification.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe"
