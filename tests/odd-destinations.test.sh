#!/usr/bin/env bash
# Odd destinations: symbolic links for the VST3 folder and the bundle, a VST3 folder on a tmpfs (also a
# full one and a read-only one, where the machine lets the test mount), destinations behind regular files
# (tests/fault/odd_destinations.py lists the cases and what is checked).
set -euo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1

exec python3 "$here/fault/odd_destinations.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe"
