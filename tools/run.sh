#!/usr/bin/env bash
# Installs what is missing, builds the installer in build/, and runs it on its embedded payload: a
# silent installation into a throwaway home, whose installed tree and exit code are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

.ci/install-packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target installer -j "$(nproc)"

home=$(mktemp -d)
mkdir -p "$home/tmp"
set +e
HOME="$home" TMPDIR="$home/tmp" build/installer /S /ACCEPTLICENSE "/VST3DIR=$home/Library/Audio/Plug-Ins/VST3"
code=$?
set -e
echo "Installed into the throwaway home $home:"
(cd "$home" && find . -path ./tmp -prune -o -type f -print | sort)
echo "Exit code: $code"
exit "$code"
