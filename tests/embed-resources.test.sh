#!/usr/bin/env bash
# The resource embedder writes over the object of an earlier build in place: what it leaves must be
# byte for byte what it writes into a new file, whether the earlier object was larger or smaller.
set -uo pipefail

: "${BUILD_DIR:?}"
embed="$BUILD_DIR/tools/payload-builder/embed-resources"
source "$(dirname "$0")/checks.sh"

head -c 9000000 /dev/urandom >"$scratch/large.bin"   # three sections of the object
head -c 5000 /dev/urandom >"$scratch/small.bin"
printf 'text' >"$scratch/text.txt"

# embed_into <object> <file>...
embed_into() {
    local object=$1
    shift
    "$embed" "$object" "$scratch/header.h" "$@" || fail "embedding into $(basename "$object") failed"
}

for order in "large small" "small large"; do
    read -r before after <<<"$order"
    rm -f "$scratch/rewritten.o" "$scratch/fresh.o"
    embed_into "$scratch/rewritten.o" "$scratch/$before.bin" "$scratch/text.txt"
    embed_into "$scratch/rewritten.o" "$scratch/$after.bin" "$scratch/text.txt"
    embed_into "$scratch/fresh.o" "$scratch/$after.bin" "$scratch/text.txt"
    cmp -s "$scratch/rewritten.o" "$scratch/fresh.o" \
        || fail "an object written over a $before one differs from a new one ($(stat -c %s "$scratch/rewritten.o") against $(stat -c %s "$scratch/fresh.o") bytes)"
done

finish embed-resources
