#!/usr/bin/env bash
# The installation done with standard tools, for comparison: extract into a private temporary folder,
# check it against the manifest, copy the four items next to their destinations and flush every copied
# file and folder to the disk, swap them in, check the installed files, make both plug-in executables
# executable and flush them and the changed folders, then remove the previous items, flush the folders
# again and remove the temporary folder. The flushes are the installer's own, done with sync(1).
#
#   baseline.sh <archive> <home> <extracted.sha256> <installed.sha256>
#
# The two checksum lists are the manifest's digests in sha256sum's form, relative to the extraction
# folder and to the home folder.
set -euo pipefail

archive=$1 home=$2 extracted_sums=$3 installed_sums=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/KORVEL-Baseline-XXXXXX")
unzip -q "$archive" -d "$work"
(cd "$work" && sha256sum -c --quiet "$extracted_sums")

vst3="$home/Library/Audio/Plug-Ins/VST3"
components="$home/Library/Audio/Plug-Ins/Components"
documents="$home/Library/Application Support/KORVEL/SOLAR CANYON"
mkdir -p "$vst3" "$components" "$documents"

sources=("VST3/Solar Canyon.vst3" "AU/Solar Canyon.component" "Documents/Instructions" "Documents/THIRD_PARTY_NOTICES.txt")
destinations=("$vst3/Solar Canyon.vst3" "$components/Solar Canyon.component" "$documents/Instructions" "$documents/THIRD_PARTY_NOTICES.txt")

for i in "${!sources[@]}"; do
    cp -R "$work/${sources[$i]}" "${destinations[$i]}.new"
done
for destination in "${destinations[@]}"; do
    find "$destination.new" -print0
done | xargs -0 sync --

for destination in "${destinations[@]}"; do
    if [ -e "$destination" ]; then
        mv "$destination" "$destination.old"
    fi
    mv "$destination.new" "$destination"
done

(cd "$home" && sha256sum -c --quiet "$installed_sums")
executables=("$vst3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" "$components/Solar Canyon.component/Contents/MacOS/Solar Canyon")
chmod +x "${executables[@]}"
sync -- "$vst3" "$components" "$documents" "${executables[@]}"

for destination in "${destinations[@]}"; do
    rm -rf "$destination.old"
done
sync -- "$vst3" "$components" "$documents"
rm -rf "$work"
