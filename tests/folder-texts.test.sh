#!/usr/bin/env bash
# Odd folder texts for /VST3DIR=: used exactly as given or refused with nothing touched
# (tests/fault/folder_texts.py lists the cases).
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/folder_texts.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe"
