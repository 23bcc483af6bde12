#!/usr/bin/env bash
# Benchmarks the silent installation. Builds in Release (in build-bench/, or BENCH_BUILD_DIR), then runs,
# BENCH_RUNS times each (default 9), and prints medians and the ratios against the goals:
#   1. the installer's silent installation of its embedded payload into a throwaway home, first
#      installation and reinstallation over it;
#   2. the same work done with standard tools (bench/baseline.sh);
#   3. the parts of the limit on the same bytes: inflating the archive, SHA-256, copying the files;
#   4. peak resident memory of the silent runs;
#   5. the installation path (bench program install-bench) on archives of the sample product scaled to
#      1x, 2x and 4x.
# Every command is timed from outside, process start included, after a sync; the in-process figures of
# install-bench (inflate, digest, extract, copy) time the work alone.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-9}
build=${BENCH_BUILD_DIR:-build-bench}

.ci/install-packages
if [ ! -x /usr/bin/time ]; then
    echo "bench: GNU time (Debian package time) is needed for the memory figures" >&2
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

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/times" "$scratch/rss"

# --- helpers --------------------------------------------------------------------------------------------

# measure <name> <command...>: runs the command under GNU time after a sync and appends its wall time in
# microseconds to times/<name> and its peak resident memory in KiB to rss/<name>.
measure() {
    local name=$1 start end
    shift
    sync
    start=$(date +%s%N)
    if ! /usr/bin/time -f %M -o "$scratch/last-rss" "$@" >"$scratch/last-output" 2>&1; then
        echo "bench: failed: $*" >&2
        cat "$scratch/last-output" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >>"$scratch/times/$name"
    tail -n 1 "$scratch/last-rss" >>"$scratch/rss/$name"
}

# Median of a file of numbers, and the largest.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -n "$1" | tail -n 1; }

ms() { awk -v us="$(median "$scratch/times/$1")" 'BEGIN { printf "%.1f", us / 1000 }'; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; }
calc() { awk "BEGIN { printf \"%.2f\", ($1) }"; }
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
folder = sys.argv[1]
with open(folder + "/extracted.sha256", "w") as extracted, open(folder + "/installed.sha256", "w") as installed:
    for f in json.load(sys.stdin)["files"]:
        path = f["path"]
        if path.startswith("VST3/"):
            target = "Library/Audio/Plug-Ins/VST3/" + path[5:]
        elif path.startswith("AU/"):
            target = "Library/Audio/Plug-Ins/Components/" + path[3:]
        else:
            target = "Library/Application Support/KORVEL/SOLAR CANYON/" + path[10:]
        extracted.write(f["sha256"] + "  " + path + "\n")
        installed.write(f["sha256"] + "  " + target + "\n")
' "$2"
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

# --- 1, 2, 4: the installer and the baseline on the embedded payload -------------------------------------

mkdir -p "$scratch/sums"
checksum_lists "$archive" "$scratch/sums"
payload_bytes=$(payload_size "$archive")
archive_bytes=$(stat -c %s "$archive")
installer_bytes=$(stat -c %s "$installer")

echo "Timing the installer and the baseline ($runs runs each)..."
for ((run = 1; run <= runs; run++)); do
    fresh_home
    measure installer-first "${silent_installation[@]}"
    [ "$run" -gt 1 ] || check_installed "the installer's first installation"
    measure installer-again "${silent_installation[@]}"
    [ "$run" -gt 1 ] || check_installed "the installer's reinstallation"

    fresh_home
    measure baseline-first "$baseline" "$archive" "$scratch/home" "$scratch/sums/extracted.sha256" "$scratch/sums/installed.sha256"
    measure baseline-again "$baseline" "$archive" "$scratch/home" "$scratch/sums/extracted.sha256" "$scratch/sums/installed.sha256"
    [ "$run" -gt 1 ] || check_installed "the baseline"
done

# --- 3: the parts of the limit, on the payload's own bytes ------------------------------------------------

echo "Timing the parts of the limit..."
payload="$scratch/payload"
unzip -q "$archive" -x manifest.json -d "$payload"
mapfile -d '' payload_files < <(find "$payload" -type f -print0 | sort -z)

in_process() { "$bench" "$1" "$2" "$runs" | awk '{ print $2 }'; }
inflate_ms=$(in_process inflate "$archive")
digest_ms=$(in_process digest "$payload")
portable_ms=$("$bench" portable-digest "$payload" 3 | awk '{ print $2 }')
extract_ms=$(in_process extract "$archive")
juce_copy_ms=$(in_process copy "$payload")

for ((run = 1; run <= runs; run++)); do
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

payload_mib=$(mib $((payload_bytes / 1024)))
rate() { calc "$payload_bytes / 1048576 / ($1 / 1000)"; }

limit_ms=$(calc "$inflate_ms + $digest_ms + $(ms cp)")
peak_kib=$(sort -n "$scratch/rss/installer-first" "$scratch/rss/installer-again" | tail -n 1)
bound_kib=$((installer_bytes / 1024 + 32 * 1024))

echo
echo "Silent installation benchmark: $runs runs, medians; $(nproc) CPUs, $(uname -sr)"
echo "Payload: 23 files, $payload_bytes bytes ($payload_mib MiB); archive $archive_bytes bytes; installer $installer_bytes bytes"
echo
echo "1-2. Installer and baseline (wall time, process start included)"
printf "  %-44s %9s ms\n" "installer, first installation" "$(ms installer-first)"
printf "  %-44s %9s ms\n" "installer, reinstallation" "$(ms installer-again)"
printf "  %-44s %9s ms\n" "baseline, first installation" "$(ms baseline-first)"
printf "  %-44s %9s ms\n" "baseline, reinstallation" "$(ms baseline-again)"
echo
echo "3. Parts of the limit on the same bytes"
printf "  %-44s %9s ms  %7s MiB/s\n" "inflate the archive (zlib, into memory)" "$inflate_ms" "$(rate "$inflate_ms")"
printf "  %-44s %9s ms  %7s MiB/s\n" "SHA-256, fileDigest (libcrypto)" "$digest_ms" "$(rate "$digest_ms")"
printf "  %-44s %9s ms  %7s MiB/s\n" "SHA-256, JUCE's SHA256 (fallback)" "$portable_ms" "$(rate "$portable_ms")"
printf "  %-44s %9s ms  %7s MiB/s\n" "SHA-256, openssl dgst -sha256" "$(ms openssl)" "$(rate "$(ms openssl)")"
printf "  %-44s %9s ms  %7s MiB/s\n" "SHA-256, sha256sum" "$(ms sha256sum)" "$(rate "$(ms sha256sum)")"
printf "  %-44s %9s ms  %7s MiB/s\n" "copy the four items (cp -R)" "$(ms cp)" "$(rate "$(ms cp)")"
printf "  %-44s %9s ms\n" "limit = inflate + fileDigest + cp -R" "$limit_ms"
echo "  for comparison:"
printf "  %-44s %9s ms\n" "extract with JUCE's ZipFile (installer's way)" "$extract_ms"
printf "  %-44s %9s ms\n" "extract with unzip -q" "$(ms unzip)"
printf "  %-44s %9s ms\n" "copy with JUCE's File (installer's way)" "$juce_copy_ms"
printf "  %-44s %9s ms\n" "installer's parts: extract + 2 x fileDigest + copy" "$(calc "$extract_ms + 2 * $digest_ms + $juce_copy_ms")"
echo
echo "4. Peak resident memory"
printf "  %-44s %9s MiB\n" "installer, first installation (median)" "$(mib "$(median "$scratch/rss/installer-first")")"
printf "  %-44s %9s MiB\n" "installer, reinstallation (median)" "$(mib "$(median "$scratch/rss/installer-again")")"
printf "  %-44s %9s MiB\n" "largest of all runs" "$(mib "$peak_kib")"
printf "  %-44s %9s MiB\n" "bound: executable + 32 MiB" "$(mib "$bound_kib")"
echo
echo "5. Growth: install-bench on archives of the sample product scaled 1x, 2x, 4x (archive mapped, not copied)"
printf "  %-6s %12s %10s %10s %12s %10s %15s\n" scale "payload MiB" "first ms" "again ms" "first ms/MiB" "peak MiB" "peak - archive"
for factor in 1 2 4; do
    peak=$(sort -n "$scratch/rss/scaled-$factor-first" "$scratch/rss/scaled-$factor-again" | tail -n 1)
    printf "  %-6s %12s %10s %10s %12s %10s %15s\n" "${factor}x" "$(mib $((scaled_payload[$factor] / 1024)))" \
        "$(ms "scaled-$factor-first")" "$(ms "scaled-$factor-again")" \
        "$(calc "$(ms "scaled-$factor-first") / (${scaled_payload[$factor]} / 1048576)")" "$(mib "$peak")" \
        "$(mib $((peak - scaled_archive_bytes[$factor] / 1024)))"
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
    echo "  $kind: 2x / 1x = $(calc "$(ms "scaled-2-$kind") / $(ms "scaled-1-$kind")"), 4x / 1x = $(calc "$(ms "scaled-4-$kind") / $(ms "scaled-1-$kind")");" \
         "line $fixed_ms ms + $slope_ms ms per payload MiB, largest deviation $deviation %"
    worst_percent=$(calc "$deviation > $worst_percent ? $deviation : $worst_percent")
done

first_to_baseline=$(calc "$(ms installer-first) / $(ms baseline-first)")
again_to_baseline=$(calc "$(ms installer-again) / $(ms baseline-again)")
first_to_limit=$(calc "$(ms installer-first) / $limit_ms")
again_to_limit=$(calc "$(ms installer-again) / $limit_ms")
memory_to_bound=$(calc "$peak_kib / $bound_kib")

echo
echo "Goals"
printf "  %-52s %6s  (goal <= 0.80)  %s\n" "first installation / baseline" "$first_to_baseline" "$(verdict "$first_to_baseline <= 0.8")"
printf "  %-52s %6s  (goal <= 0.80)  %s\n" "reinstallation / baseline" "$again_to_baseline" "$(verdict "$again_to_baseline <= 0.8")"
printf "  %-52s %6s  (goal <= 1.50)  %s\n" "first installation / limit" "$first_to_limit" "$(verdict "$first_to_limit <= 1.5")"
printf "  %-52s %6s  (goal <= 1.50)  %s\n" "reinstallation / limit" "$again_to_limit" "$(verdict "$again_to_limit <= 1.5")"
printf "  %-52s %6s  (goal <  1.00)  %s\n" "peak memory / (executable + 32 MiB)" "$memory_to_bound" "$(verdict "$memory_to_bound < 1")"
printf "  %-52s %5s%%  (goal <= 10%%)   %s\n" "growth: largest deviation from a straight line" "$worst_percent" "$(verdict "$worst_percent <= 10")"
