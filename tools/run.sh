#!/usr/bin/env bash
# Installs what is missing, builds the installer in build/, and runs it on its embedded payload with a
# throwaway home: the wizard where there is a display, otherwise a silent installation. Then prints the
# installed tree and the exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

.ci/install-packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target installer -j "$(nproc)"

home=$(mktemp -d)
mkdir -p "$home/tmp"
set +e
if [ -n "${DISPLAY:-}" ]; then
    echo "Opening the wizard; its default folder lies in the throwaway home $home."
    HOME="$home" TMPDIR="$home/tmp" build/installer "$@"
else
    echo "No display: installing silently into the throwaway home $home."
    HOME="$home" TMPDIR="$home/tmp" build/installer /S /ACCEPTLICENSE "/VST3DIR=$home/Library/Audio/Plug-Ins/VST3" "$@"
fi
code=$?
set -e
echo "Installed into $home:"
(cd "$home" && find . -path ./tmp -prune -o -type f -print | sort)
echo "Exit code: $code"
exit "$code"
