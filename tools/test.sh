#!/usr/bin/env bash
# Installs what is missing, builds the installer and its tests in build/, and runs every test under a
# virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

.ci/install-packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(( $(nproc) > 4 ? 4 : $(nproc) ))" "$@"
