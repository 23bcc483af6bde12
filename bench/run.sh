#!/usr/bin/env bash
# Benchmarks the silent installation. Builds in Release (in build-bench/, or BENCH_BUILD_DIR), then runs,
# BENCH_RUNS times each (default 9), and prints medians and the ratios against the goals:
#   1. the installer's silent installation of its embedded payload into a throwaway home, first
#      installation and reinstallation over it, as it is and with its flushes to the disk turned into
#      no-ops by libeatmydata, which shows what flushing costs;
#   2. the same work done with standard tools (bench/baseline.sh), flushes included;
#   3. the parts of the limit on the same bytes: inflating the archive, SHA-256, copying the files;
#   4. peak resident memory of the silent runs;
#   5. the installation path (bench program install-bench) on archives of the sample product scaled to
#      1x, 2x and 4x.
# Every command is timed from outside, process start included, after a sync; the in-process figures of
# install-bench (inflate, digest, extract, copy) time the work alone. Everything runs on ext4 in an image
# of its own on a loop device, mounted with the defaults, with the image on the temporary folder's disk:
# on a tmpfs a flush costs nothing. Making and mounting it needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-9}
build=${BENCH_BUILD_DIR:-build-bench}

.ci/install-packages
if [ ! -x /usr/bin/time ]; then
    echo "bench: GNU time (Debian package time) is needed for the memory figures" >&2
    exit 1
fi
unflushed=(env LD_PRELOAD=libeatmydata.so)
if ! "${unflushed[@]}" true 2>/dev/null; then
    echo "bench: libeatmydata (Debian package eatmydata) is needed for the cost of flushing" >&2
    exit 1
fi

echo "Building in $build (Release)..."
mkdir -p "$build"
log="$build/bench-build.log"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DINSTALLER_PRODUCT_DIR= >"$log" 2>&1 \
    && cmake --build "$build" --target installer install-bench build-payload -j "$(nproc)" >>"$log" 2>&1 \
    || { cat "$log" >&2; exit 1; }

installer=$(readlink -f "$build/installer")
bench=$(readlink -f "$build/bench/install-bench")
builder=$(readlink -f "$build/tools/payload-builder/build-payload")
product=$(readlink -f "$build/resources/sample-product")
archive=$(readlink -f "$build/resources/backend.exe")
baseline=$PWD/bench/baseline.sh

disk=$(mktemp -d)
trap 'if mountpoint -q "$disk/ext4"; then umount "$disk/ext4"; fi; rm -rf --one-file-system "$disk"' EXIT
truncate -s 2G "$disk/ext4.img"
mkfs.ext4 -q -F "$disk/ext4.img"
mkdir "$disk/ext4"
# mount sets the loop device up and lets it go at unmount.
if ! mount -t ext4 -o loop "$disk/ext4.img" "$disk/ext4"; then
    echo "bench: cannot mount an ext4 image on a loop device (root and loop devices are needed)" >&2
    exit 1
fi
scratch=$disk/ext4/scratch
mkdir -p "$scratch/times" "$scratch/cpu" "$scratch/rss"

# --- helpers --------------------------------------------------------------------------------------------

# measure <name> <command...>: runs the command under GNU time after a sync and appends its wall time in
# microseconds to times/<name>, its processor time (user and system, all threads) in microseconds to
# cpu/<name> and its peak resident memory in KiB to rss/<name>.
measure() {
    local name=$1 start end
    shift
    sync
    start=$(date +%s%N)
    if ! /usr/bin/time -f "%M %U %S" -o "$scratch/last-usage" "$@" >"$scratch/last-output" 2>&1; then
        echo "bench: failed: $*" >&2
        cat "$scratch/last-output" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >>"$scratch/times/$name"
    tail -n 1 "$scratch/last-usage" | awk '{ printf "%d\n", ($2 + $3) * 1000000 }' >>"$scratch/cpu/$name"
    tail -n 1 "$scratch/last-usage" | awk '{ print $1 }' >>"$scratch/rss/$name"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ms() { awk -v us="$(median "$scratch/times/$1")" 'BEGIN { printf "%.1f", us / 1000 }'; }
cpu_ms() { awk -v us="$(median "$scratch/cpu/$1")" 'BEGIN { printf "%.1f", us / 1000 }'; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; }
calc() { awk "BEGIN { printf \"%.2f\", ($1) }"; }
sum() { awk "BEGIN { printf \"%.1f\", ($1) }"; }
verdict() { awk "BEGIN { print (($1) ? \"met\" : \"NOT MET\") }"; }

# A home with nothing installed, and its temporary folder.
fresh_home() {
    rm -rf "$scratch/home" "$scratch/tmp"
    mkdir -p "$scratch/home" "$scratch/tmp"
}

# The command of a silent installation into the throwaway home.
silent_installation=(env HOME="$scratch/home" TMPDIR="$scratch/tmp"
    "$installer" /S /ACCEPTLICENSE "/VST3DIR=$scratch/home/Library/Audio/Plug-Ins/VST3")

# The manifest's digests as sha256sum lists: <folder>/extracted.sha256 relative to the extraction folder,
# <folder>/installed.sha256 relative to the home folder.
checksum_lists() {
    unzip -p "$1" manifest.json | python3 -c '
import json, sys
for f in json.load(sys.stdin)["files"]:
    print(f["sha256"] + "  " + f["path"])' > "$2/extracted.sha256"
    python3 tests/fault/payload_items.py sums "$1" Library/Audio/Plug-Ins/VST3 "" > "$2/installed.sha256"
}

# The uncompressed bytes of the files an archive installs (all but the manifest).
payload_size() {
    unzip -Z -l "$1" | awk '$NF != "manifest.json" && $1 ~ /^-/ { total += $4 } END { print total }'
}

check_installed() {
    (cd "$scratch/home" && sha256sum -c --quiet "$scratch/sums/installed.sha256") \
        && [ -z "$(ls -A "$scratch/tmp")" ] \
        || { echo "bench: $1 left a wrong installation" >&2; exit 1; }
}

# A copy of the product in which every file over 64 KiB holds its content <factor> times.
scaled_product() {
    local factor=$1 target=$2 file relative
    cp -R "$product" "$target"
    while IFS= read -r -d '' file; do
        relative=${file#"$product"/}
        for ((i = 1; i < factor; i++)); do
            cat "$file" >>"$target/$relative"
        done
    done < <(find "$product" -type f -size +64k -print0)
}

# --- 1 to 4: the installer, the baseline and the parts of the limit --------------------------------------
# They take turns within each run, so that a change in the machine's load touches all of them alike.

mkdir -p "$scratch/sums"
checksum_lists "$archive" "$scratch/sums"
payload_bytes=$(payload_size "$archive")
archive_bytes=$(stat -c %s "$archive")
installer_bytes=$(stat -c %s "$installer")

payload="$scratch/payload"
unzip -q "$archive" -x manifest.json -d "$payload"
mapfile -d '' payload_files < <(find "$payload" -type f -print0 | sort -z)

# in_process <name> <install-bench command> <archive or folder>: one run timed inside install-bench, the
# work alone, appended like the figures of measure.
in_process() {
    "$bench" "$2" "$3" 1 | awk '{ printf "%d\n", $2 * 1000 }' >>"$scratch/times/$1"
}

echo "Timing the installer, the baseline and the parts of the limit ($runs runs each)..."
for ((run = 1; run <= runs; run++)); do
    fresh_home
    measure installer-first "${silent_installation[@]}"
    [ "$run" -gt 1 ] || check_installed "the installer's first installation"
    measure installer-again "${silent_installation[@]}"
    [ "$run" -gt 1 ] || check_installed "the installer's reinstallation"

    fresh_home
    measure unflushed-first "${unflushed[@]}" "${silent_installation[@]}"
    [ "$run" -gt 1 ] || check_installed "the installer's first installation without flushing"
    measure unflushed-again "${unflushed[@]}" "${silent_installation[@]}"
    [ "$run" -gt 1 ] || check_installed "the installer's reinstallation without flushing"

    fresh_home
    measure baseline-first "$baseline" "$archive" "$scratch/home" "$scratch/sums/extracted.sha256" "$scratch/sums/installed.sha256"
    measure baseline-again "$baseline" "$archive" "$scratch/home" "$scratch/sums/extracted.sha256" "$scratch/sums/installed.sha256"
    [ "$run" -gt 1 ] || check_installed "the baseline"

    in_process inflate inflate "$archive"
    in_process digest digest "$payload"
    in_process portable-digest portable-digest "$payload"
    in_process extract extract "$archive"
    in_process juce-copy copy "$payload"
    measure openssl openssl dgst -sha256 "${payload_files[@]}"
    measure sha256sum sha256sum "${payload_files[@]}"
    rm -rf "$scratch/unzipped"
    measure unzip unzip -q "$archive" -d "$scratch/unzipped"
    rm -rf "$scratch/copy"
    mkdir "$scratch/copy"
    measure cp cp -R "$payload/VST3" "$payload/AU" "$payload/Documents" "$scratch/copy/"
done
rm -rf "$scratch/unzipped" "$scratch/copy"

# --- 5: growth with the payload ----------------------------------------------------------------------------

echo "Timing the installation path on scaled payloads..."
declare -A scaled_archive scaled_archive_bytes scaled_payload
for factor in 1 2 4; do
    if [ "$factor" -eq 1 ]; then
        scaled_archive[$factor]=$archive
    else
        scaled_product "$factor" "$scratch/product-$factor"
        "$builder" "$scratch/product-$factor" "$scratch/payload-$factor.zip"
        rm -rf "$scratch/product-$factor"
        scaled_archive[$factor]=$scratch/payload-$factor.zip
    fi
    scaled_archive_bytes[$factor]=$(stat -c %s "${scaled_archive[$factor]}")
    scaled_payload[$factor]=$(payload_size "${scaled_archive[$factor]}")
done

for ((run = 1; run <= runs; run++)); do
    for factor in 1 2 4; do
        fresh_home
        measure "scaled-$factor-first" env HOME="$scratch/home" TMPDIR="$scratch/tmp" "$bench" install "${scaled_archive[$factor]}"
        measure "scaled-$factor-again" env HOME="$scratch/home" TMPDIR="$scratch/tmp" "$bench" install "${scaled_archive[$factor]}"
    done
done
fresh_home

# --- report ------------------------------------------------------------------------------------------------

rate() { awk -v ms="$1" -v bytes="$payload_bytes" 'BEGIN { printf "%.0f", bytes / 1048576 / (ms / 1000) }'; }

# row <label> <value> <unit> [<bytes per second of the payload>]
row() {
    if [ $# -eq 4 ]; then
        printf "  %-46s %8s %-3s %6s MiB/s\n" "$1" "$2" "$3" "$(rate "$4")"
    else
        printf "  %-46s %8s %s\n" "$1" "$2" "$3"
    fi
}

goal() { printf "  %-46s %8s   goal %-7s %s\n" "$1" "$2" "$3" "$(verdict "$2 $3")"; }

inflate_ms=$(ms inflate)
digest_ms=$(ms digest)
cp_ms=$(ms cp)
limit_ms=$(sum "$inflate_ms + $digest_ms + $cp_ms")
peak_kib=$(sort -n "$scratch/rss/installer-first" "$scratch/rss/installer-again" | tail -n 1)
bound_kib=$((installer_bytes / 1024 + 32 * 1024))

echo
echo "Silent installation benchmark: medians of $runs runs; $(nproc) CPUs, $(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "File system: ext4 (defaults) in a loop-device image on $(findmnt -n -o FSTYPE -T "$disk") $(findmnt -n -o SOURCE -T "$disk")"
echo "Payload: 23 files, $payload_bytes bytes ($(mib $((payload_bytes / 1024))) MiB); archive $archive_bytes bytes; installer $installer_bytes bytes"
echo
echo "1-2. Silent installation of the embedded payload and the shell baseline (wall time, process start included)"
row "installer, first installation" "$(ms installer-first)" ms
row "installer, reinstallation" "$(ms installer-again)" ms
row "baseline, first installation" "$(ms baseline-first)" ms
row "baseline, reinstallation" "$(ms baseline-again)" ms
echo "   what flushing to the disk costs the installer (its flushes made no-ops by libeatmydata):"
row "installer, first installation, unflushed" "$(ms unflushed-first)" ms
row "installer, reinstallation, unflushed" "$(ms unflushed-again)" ms
row "flushing, first installation" "$(sum "$(ms installer-first) - $(ms unflushed-first)")" ms
row "flushing, reinstallation" "$(sum "$(ms installer-again) - $(ms unflushed-again)")" ms
echo "   processor time (user + system, all threads; the installer inflates and hashes on up to 4 threads):"
row "installer, first installation" "$(cpu_ms installer-first)" ms
row "installer, reinstallation" "$(cpu_ms installer-again)" ms
row "baseline, first installation" "$(cpu_ms baseline-first)" ms
row "baseline, reinstallation" "$(cpu_ms baseline-again)" ms
echo
echo "3. Parts of the limit on the same bytes, each on one thread"
row "inflate the archive (zlib, into memory)" "$inflate_ms" ms "$inflate_ms"
row "SHA-256, fileDigest (libcrypto)" "$digest_ms" ms "$digest_ms"
row "SHA-256, JUCE's SHA256 (the fallback)" "$(ms portable-digest)" ms "$(ms portable-digest)"
row "SHA-256, openssl dgst -sha256" "$(ms openssl)" ms "$(ms openssl)"
row "SHA-256, sha256sum" "$(ms sha256sum)" ms "$(ms sha256sum)"
row "copy the four items, cp -R" "$cp_ms" ms "$cp_ms"
row "limit = inflate + fileDigest + cp -R" "$limit_ms" ms
row "  with the second digest pass the work needs" "$(sum "$limit_ms + $digest_ms")" ms
echo "   for comparison, the installation's own ways:"
row "extract with JUCE's ZipFile::uncompressTo" "$(ms extract)" ms "$(ms extract)"
row "extract with unzip -q" "$(ms unzip)" ms "$(ms unzip)"
row "copy with JUCE's File::copyDirectoryTo" "$(ms juce-copy)" ms "$(ms juce-copy)"
row "JUCE extract + 2 x fileDigest + JUCE copy" "$(sum "$(ms extract) + 2 * $digest_ms + $(ms juce-copy)")" ms
echo
echo "4. Peak resident memory of the silent installation"
row "first installation (median)" "$(mib "$(median "$scratch/rss/installer-first")")" MiB
row "reinstallation (median)" "$(mib "$(median "$scratch/rss/installer-again")")" MiB
row "largest of all runs" "$(mib "$peak_kib")" MiB
row "bound: executable + 32 MiB" "$(mib "$bound_kib")" MiB
echo
echo "5. Growth: install-bench on archives of the sample product scaled 1x, 2x, 4x (mapped, read in place)"
printf "  %-5s %11s %11s %9s %9s %12s %9s %14s\n" scale "payload MiB" "archive MiB" "first ms" "again ms" "first ms/MiB" "peak MiB" "peak - archive"
for factor in 1 2 4; do
    peak=$(sort -n "$scratch/rss/scaled-$factor-first" "$scratch/rss/scaled-$factor-again" | tail -n 1)
    printf "  %-5s %11s %11s %9s %9s %12s %9s %14s\n" "${factor}x" \
        "$(mib $((scaled_payload[$factor] / 1024)))" "$(mib $((scaled_archive_bytes[$factor] / 1024)))" \
        "$(ms "scaled-$factor-first")" "$(ms "scaled-$factor-again")" \
        "$(calc "$(ms "scaled-$factor-first") / (${scaled_payload[$factor]} / 1048576)")" \
        "$(mib "$peak")" "$(mib $((peak - scaled_archive_bytes[$factor] / 1024)))"
done

# A straight line t = a + b * size through the three times of one kind of run; the largest distance of
# a point from it, relative to the point, tells whether the growth is linear.
fit_line() {
    for factor in 1 2 4; do echo "${scaled_payload[$factor]} $(ms "scaled-$factor-$1")"; done | awk '
        { x[NR] = $1 / 1048576; y[NR] = $2; sx += x[NR]; sy += y[NR]; sxx += x[NR] * x[NR]; sxy += x[NR] * y[NR] }
        END {
            b = (NR * sxy - sx * sy) / (NR * sxx - sx * sx); a = (sy - b * sx) / NR
            for (i = 1; i <= NR; i++) { d = (y[i] - (a + b * x[i])) / y[i]; if (d < 0) d = -d; if (d > worst) worst = d }
            printf "%.1f %.2f %.1f", a, b, worst * 100
        }'
}
worst_percent=0
for kind in first again; do
    read -r fixed_ms slope_ms deviation <<<"$(fit_line "$kind")"
    echo "  $kind: 2x/1x = $(calc "$(ms "scaled-2-$kind") / $(ms "scaled-1-$kind")"), 4x/1x = $(calc "$(ms "scaled-4-$kind") / $(ms "scaled-1-$kind")");" \
         "fit $fixed_ms ms + $slope_ms ms per payload MiB, largest deviation $deviation %"
    worst_percent=$(calc "$deviation > $worst_percent ? $deviation : $worst_percent")
done

echo
echo "Goals"
goal "first installation / baseline" "$(calc "$(ms installer-first) / $(ms baseline-first)")" "<= 0.8"
goal "reinstallation / baseline" "$(calc "$(ms installer-again) / $(ms baseline-again)")" "<= 0.8"
goal "first installation / limit" "$(calc "$(ms installer-first) / $limit_ms")" "<= 1.5"
goal "reinstallation / limit" "$(calc "$(ms installer-again) / $limit_ms")" "<= 1.5"
goal "peak memory / (executable + 32 MiB)" "$(calc "$peak_kib / $bound_kib")" "< 1"
goal "growth: largest deviation from a line, %" "$worst_percent" "<= 10"
