#!/usr/bin/env bash
# The scale benchmark, run on request (it needs several minutes and about 5 times the largest size in free
# disk space). For synthetic products of about 100 MB, 500 MB and 2 GB (SCALE_SIZES, in MB: the sample
# product plus content that is half noise and half text, written by bench/ScaleContent.cpp) it builds an
# installer in a build folder of its own (INSTALLER_PRODUCT_DIR) and installs it into a throwaway home,
# then prints per size:
#   - the payload builder's time and peak memory;
#   - the time and peak memory (resident, and anonymous: RssAnon, which leaves out the pages of files
#     that the linker maps) of compiling and linking the payload: the build of the installer once the
#     archive has changed (embedding the resources, compiling the one file that holds their byte counts,
#     linking), and of that the part that embeds and links (make's own time taken off); and the time cp
#     takes to copy the archive (best of three);
#   - the installation's wall time (best of three), peak resident memory and peak anonymous memory
#     (RssAnon, which leaves out the mapped executable, sampled every few milliseconds);
# and evaluates the bars: build memory (RssAnon) at the largest size at most 1.2 times that at the smallest, build
# time at the largest size at most twice cp's (for the whole rebuild, for embedding and linking, and for
# how much embedding and linking grew from the smallest size), installation time within 15 % of a line
# through the points, anonymous memory under 64 MiB. Every installation is checked file by file against its product.
# SCALE_CMAKE_ARGS are added when configuring (-DINSTALLER_USE_MOLD=OFF measures the system linker).
# Everything goes into SCALE_SCRATCH (default: a new temporary folder), which is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=(${SCALE_SIZES:-100 500 2000})
jobs=${SCALE_JOBS:-8}
scratch=${SCALE_SCRATCH:-$(mktemp -d)}
mkdir -p "$scratch"
scratch=$(readlink -f "$scratch")
build=$scratch/build

if [ ! -x /usr/bin/time ]; then
    echo "scale: GNU time (Debian package time) is needed for the memory figures" >&2
    exit 1
fi

cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

log=$scratch/build.log
fail() { echo "scale: $*" >&2; tail -n 30 "$log" >&2; exit 1; }

echo "Building the tools and a first installer in $build ..."
c++ -O2 -std=c++17 bench/ScaleContent.cpp -o "$scratch/scale-content"
cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DINSTALLER_BUILD_TESTS=OFF \
      -DINSTALLER_PRODUCT_DIR= ${SCALE_CMAKE_ARGS:-} >"$log" 2>&1 || fail "configuring failed"
cmake --build "$build" --target installer -j "$jobs" >>"$log" 2>&1 || fail "building failed"

sample=$build/resources/sample-product
sample_bytes=$(du -sb "$sample" | cut -f1)
installer=$(readlink -f "$build/installer")
archive=$build/resources/backend.exe

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

# peak_anon <pid>: the largest RssAnon, in KiB, of any process under <pid>, sampled every few
# milliseconds until <pid> ends. Written with shell built-ins only, so that sampling starts no processes.
peak_anon() {
    local root=$1 peak=0 key value rest list process
    local -a level found children processes
    while [ -d "/proc/$root" ]; do
        processes=()
        level=("$root")
        while [ ${#level[@]} -gt 0 ]; do
            found=()
            for process in "${level[@]}"; do
                for list in /proc/"$process"/task/*/children; do
                    children=()
                    read -r -a children 2>/dev/null <"$list" || true
                    found+=("${children[@]}")
                done
            done
            processes+=("${found[@]}")
            level=("${found[@]}")
        done
        for process in "${processes[@]}"; do
            while read -r key value rest; do
                if [ "$key" = RssAnon: ] && [ "$value" -gt "$peak" ]; then peak=$value; fi
            done 2>/dev/null <"/proc/$process/status" || true
        done
        sleep 0.002
    done
    echo "$peak"
}

# measured <output> <command...>: runs the command under GNU time; <output> gets "seconds peak-RSS-KiB
# peak-RssAnon-KiB", the peaks over its processes. RSS counts the pages of files a process maps (the
# executable being installed, the files mold links), RssAnon only the memory of its own.
measured() {
    local output=$1 pid
    shift
    /usr/bin/time -f "%e %M" -o "$output.time" "$@" >>"$log" 2>&1 &
    pid=$!
    peak_anon "$pid" >"$output.anon"
    wait "$pid" || fail "failed with exit code $?: $*"
    echo "$(cat "$output.time") $(cat "$output.anon")" >"$output"
}

# The best of three copies of the archive, in seconds.
copy_time() {
    local best="" start end t
    for _ in 1 2 3; do
        start=$(date +%s%N)
        cp "$archive" "$scratch/copy"
        end=$(date +%s%N)
        rm -f "$scratch/copy"
        t=$(seconds "$start" "$end")
        best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    echo "$best"
}

# install <home> <output>: a silent installation into the home; <output> as for measured.
install() {
    local home=$1
    mkdir -p "$home/tmp"
    measured "$2" env HOME="$home" TMPDIR="$home/tmp" "$installer" /S /ACCEPTLICENSE "/VST3DIR=$home/vst3"
}

# install_three_times <product> <home>: three installations into a new home each, every one checked
# file by file; prints the best time and the highest peaks. The installation flushes what it writes, so
# its time follows the disk, which the write-back of the build before it can still be keeping busy.
install_three_times() {
    local product=$1 home=$2
    for run in 1 2 3; do
        sync
        install "$home" "$scratch/install.$run"
        check_installed "$product" "$home"
        rm -rf "$home"
    done
    cat "$scratch"/install.[123] | awk '
        NR == 1 || $1 < best { best = $1 }
        $2 > rss { rss = $2 }
        $3 > anon { anon = $3 }
        END { print best, rss, anon }'
}

# check_installed <product> <home>: every item installed byte for byte.
check_installed() {
    local product=$1 home=$2 documents="$2/Library/Application Support/KORVEL/SOLAR CANYON"
    diff -r "$product/VST3/Solar Canyon.vst3" "$home/vst3/Solar Canyon.vst3" >/dev/null \
        && diff -r "$product/AU/Solar Canyon.component" "$home/Library/Audio/Plug-Ins/Components/Solar Canyon.component" >/dev/null \
        && diff -r "$product/Documents/Instructions" "$documents/Instructions" >/dev/null \
        && cmp -s "$product/Documents/THIRD_PARTY_NOTICES.txt" "$documents/THIRD_PARTY_NOTICES.txt" \
        || fail "the installed files differ from the product"
}

rows=()

for size in "${sizes[@]}"; do
    product=$scratch/product-$size
    home=$scratch/home-$size
    content_bytes=$((size * 1000000 - sample_bytes))
    [ "$content_bytes" -gt 0 ] || fail "$size MB is less than the sample product's $sample_bytes bytes"
    echo "Size $size MB: generating the product ..."
    cp -R "$sample" "$product"
    "$scratch/scale-content" "$product/VST3/Solar Canyon.vst3/Contents/Resources/Content" "$content_bytes"
    product_bytes=$(du -sb "$product" | cut -f1)
    echo "  $(df -h --output=avail "$scratch" | tail -n 1 | tr -d ' ') free in $scratch"

    cmake -S . -B "$build" -DINSTALLER_PRODUCT_DIR="$product" >>"$log" 2>&1 || fail "configuring failed"

    echo "  payload builder ..."
    measured "$scratch/builder" "$build/tools/payload-builder/build-payload" "$product" "$archive"
    archive_bytes=$(stat -c %s "$archive")

    # The rebuild once the archive has changed: embedding, recompiling the few files that include the
    # byte counts (whatever the size), linking. Then embedding and linking alone (the same archive
    # touched, so the byte counts stay), and make's own time for a build with nothing to do.
    echo "  compiling and linking the payload ..."
    sync
    measured "$scratch/link" cmake --build "$build" --target installer -j "$jobs"
    touch "$archive"
    sync
    measured "$scratch/relink" cmake --build "$build" --target installer -j "$jobs"
    measured "$scratch/nothing" cmake --build "$build" --target installer -j "$jobs"
    cp_seconds=$(copy_time)

    echo "  installing ..."
    install_three_times "$product" "$home" >"$scratch/install"
    read -r install_seconds install_rss install_anon <"$scratch/install"

    read -r builder_seconds builder_kib _ <"$scratch/builder"
    read -r link_seconds link_kib link_anon <"$scratch/link"
    read -r relink_seconds relink_kib relink_anon <"$scratch/relink"
    read -r nothing_seconds _ <"$scratch/nothing"
    rows+=("$size $product_bytes $archive_bytes $builder_seconds $builder_kib $link_seconds $link_kib $link_anon $relink_seconds $relink_kib $relink_anon $nothing_seconds $cp_seconds $install_seconds $install_rss $install_anon")
    rm -rf "$product" "$home"
done

printf '%s\n' "${rows[@]}" | awk '
function mib(kib) { return kib / 1024 }
{
    n++
    size[n] = $1; product[n] = $2; archive[n] = $3; builder[n] = $4; builderKiB[n] = $5
    link[n] = $6; linkKiB[n] = $7; linkAnon[n] = $8; relink[n] = $9 - $12; nothing[n] = $12; relinkKiB[n] = $10; relinkAnon[n] = $11
    cp[n] = $13; install[n] = $14; rss[n] = $15; anon[n] = $16
}
END {
    printf "\n| Product | Archive | Payload builder | Rebuild: time / peak RSS / peak RssAnon | of which embed and link | cp of the archive | Installation | Peak RSS | Peak RssAnon |\n"
    printf "|---|---|---|---|---|---|---|---|---|\n"
    for (i = 1; i <= n; i++)
        printf "| %.0f MB | %.0f MB | %.2f s, %.0f MiB | %.2f s / %.0f / %.0f MiB | %.2f s / %.0f / %.0f MiB | %.2f s | %.2f s | %.0f MiB | %.1f MiB |\n", \
            product[i] / 1e6, archive[i] / 1e6, builder[i], mib(builderKiB[i]), link[i], mib(linkKiB[i]), mib(linkAnon[i]), \
            relink[i], mib(relinkKiB[i]), mib(relinkAnon[i]), cp[i], install[i], mib(rss[i]), mib(anon[i])

    # Least-squares line of installation time over product size.
    for (i = 1; i <= n; i++) { sx += product[i]; sy += install[i]; sxx += product[i] ^ 2; sxy += product[i] * install[i] }
    slope = (n * sxy - sx * sy) / (n * sxx - sx ^ 2)
    offset = (sy - slope * sx) / n
    worst = 0
    for (i = 1; i <= n; i++)
    {
        fitted = offset + slope * product[i]
        off = (install[i] - fitted) / fitted; if (off < 0) off = -off
        if (off > worst) worst = off
    }
    maxAnon = 0
    for (i = 1; i <= n; i++) if (anon[i] > maxAnon) maxAnon = anon[i]

    memoryRatio = linkAnon[n] / linkAnon[1]
    residentRatio = linkKiB[n] / linkKiB[1]
    rebuildRatio = link[n] / cp[n]
    rebuildWorkRatio = (link[n] - nothing[n]) / cp[n]
    relinkRatio = relink[n] / cp[n]
    growthRatio = (relink[n] - relink[1]) / cp[n]
    printf "\n| Bar | Figure | Verdict |\n|---|---|---|\n"
    printf "| Compile-and-link peak memory (RssAnon), largest / smallest | %.2f | %s |\n", memoryRatio, memoryRatio <= 1.2 ? "met (<= 1.2)" : "NOT MET (<= 1.2)"
    printf "| the same, peak RSS with the pages of mapped files | %.2f | %s |\n", residentRatio, residentRatio <= 1.2 ? "within 1.2" : "above 1.2: files the linker maps"
    printf "| Compile-and-link time at the largest ÷ cp: whole rebuild | %.1f | %s |\n", rebuildRatio, rebuildRatio <= 2 ? "met (<= 2)" : "NOT MET (<= 2)"
    printf "| the same: whole rebuild, make'"'"'s own time (%.2f s) taken off | %.1f | %s |\n", nothing[n], rebuildWorkRatio, rebuildWorkRatio <= 2 ? "met (<= 2)" : "NOT MET (<= 2)"
    printf "| the same: embed and link | %.1f | %s |\n", relinkRatio, relinkRatio <= 2 ? "met (<= 2)" : "NOT MET (<= 2)"
    printf "| the same: embed and link, growth from the smallest | %.1f | %s |\n", growthRatio, growthRatio <= 2 ? "met (<= 2)" : "NOT MET (<= 2)"
    printf "| Installation time off a line (%.2f s + %.2f s per GB) | %.1f %% | %s |\n", offset, slope * 1e9, worst * 100, worst <= 0.15 ? "met (<= 15 %)" : "NOT MET (<= 15 %)"
    printf "| Peak RssAnon of the installation | %.1f MiB | %s |\n", mib(maxAnon), mib(maxAnon) < 64 ? "met (< 64 MiB)" : "NOT MET (< 64 MiB)"
}'
