#!/usr/bin/env bash
# Hostile archives. First the cases of tests/fuzz/archives.py, each put in place of the payload in a copy
# of the real installer; then the archive fuzzer (which the build makes with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in $BUILD_DIR/fuzz) over the inputs in tests/fuzz/regressions, each of which
# once broke the payload reader; then a libFuzzer run of FUZZ_SECONDS (default 60) seeded with the cases,
# on FUZZ_JOBS processes (default: every core). An input that breaks the reader is left in
# $BUILD_DIR/fuzz/artifacts; once the fault is mended it belongs in tests/fuzz/regressions.
# A proof: tools/prove.sh runs it too.
set -uo pipefail

: "${INSTALLER:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1
fuzz_build="$BUILD_DIR/fuzz"
failures=0

# The fuzzer writes every input's files; a RAM disk keeps that fast where there is one.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=$(mktemp -d -p /dev/shm archive-fuzz.XXXXXX)
else
    scratch=$(mktemp -d)
fi
trap 'rm -rf "$scratch"' EXIT

python3 "$here/fuzz/hostile_installs.py" "$INSTALLER" "$BUILD_DIR/tests/fault/fault_shim.so" \
    "$BUILD_DIR/resources/backend.exe" || failures=$((failures + 1))

fuzzer="$fuzz_build/archive-fuzzer"
if [ ! -x "$fuzzer" ]; then
    echo "FAIL: the build made no archive fuzzer at $fuzzer (it needs clang and libclang-rt-14-dev)"
    exit 1
fi

regressions=("$here"/fuzz/regressions/*)

if TMPDIR="$scratch" "$fuzzer" "${regressions[@]}" > "$scratch/regressions.log" 2>&1; then
    echo "Fuzz regressions: ${#regressions[@]} inputs that once broke the reader, all refused cleanly."
else
    grep -E "ERROR|SUMMARY|Running:" "$scratch/regressions.log" | tail -n 10
    echo "FAIL: a fuzz regression input breaks the reader again"
    failures=$((failures + 1))
fi

python3 "$here/fuzz/archives.py" "$scratch/seeds"
mkdir -p "$fuzz_build/corpus" "$fuzz_build/artifacts"
jobs=${FUZZ_JOBS:-$(nproc)}

TMPDIR="$scratch" "$fuzzer" -fork="$jobs" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$fuzz_build/artifacts/" "$fuzz_build/corpus" "$scratch/seeds" > "$scratch/fuzz.log" 2>&1
status=$?

edges=$(sed -n 's/.*Loaded [0-9]* PC tables (\([0-9]*\) PCs).*/\1/p' "$scratch/fuzz.log" | head -n 1)
# A progress line reads "#<runs>: cov: <edges> ft: <features> corp: <inputs> exec/s ... time: <seconds>s ...".
grep -E '^#[0-9]+: cov: ' "$scratch/fuzz.log" | tail -n 1 | awk -v edges="$edges" -v jobs="$jobs" '{
    runs = substr($1, 2, length($1) - 2)
    for (i = 1; i < NF; ++i) value[$i] = $(i + 1)
    printf "Fuzzing: %s inputs run in %s on %d processes, %s of %s instrumented edges covered, %s features, corpus of %s inputs.\n",
           runs, value["time:"], jobs, value["cov:"], edges, value["ft:"], value["corp:"]
}'

if [ "$status" -ne 0 ]; then
    grep -E "ERROR|SUMMARY|Test unit written" "$scratch/fuzz.log" | tail -n 10
    echo "FAIL: the fuzzer found an input that breaks the payload reader (see $fuzz_build/artifacts)"
    failures=$((failures + 1))
fi

exit $(( failures > 0 ))
