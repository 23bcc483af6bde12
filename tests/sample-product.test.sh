#!/usr/bin/env bash
# make-sample-product, run for real twice: the 23 files with their sizes, the same bytes on both
# runs, property lists that parse and describe the bundles, PDFs whose first page renders, texts
# taken from their sources, and the failures it reports.
set -uo pipefail

: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
program="$BUILD_DIR/tools/sample-product/make-sample-product"
source "$(dirname "$0")/checks.sh"

expected_sizes="\
1621 AU/Solar Canyon.component/Contents/Info.plist
12830928 AU/Solar Canyon.component/Contents/MacOS/Solar Canyon
8 AU/Solar Canyon.component/Contents/PkgInfo
1073 AU/Solar Canyon.component/Contents/Resources/CHANGELOG_PL_EN.txt
2460 AU/Solar Canyon.component/Contents/_CodeSignature/CodeResources
128607 Documents/Instructions/EN/Installation.pdf
2846 Documents/Instructions/EN/License.txt
1431632 Documents/Instructions/EN/Manual.pdf
761127 Documents/Instructions/EN/Quick_Start.pdf
130775 Documents/Instructions/FR/Installation.pdf
3421 Documents/Instructions/FR/License.txt
1436465 Documents/Instructions/FR/Manual.pdf
761832 Documents/Instructions/FR/Quick_Start.pdf
132960 Documents/Instructions/PL/Installation.pdf
3151 Documents/Instructions/PL/License.txt
1437913 Documents/Instructions/PL/Manual.pdf
762138 Documents/Instructions/PL/Quick_Start.pdf
108044 Documents/THIRD_PARTY_NOTICES.txt
872 VST3/Solar Canyon.vst3/Contents/Info.plist
12847392 VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon
8 VST3/Solar Canyon.vst3/Contents/PkgInfo
1073 VST3/Solar Canyon.vst3/Contents/Resources/CHANGELOG_PL_EN.txt
2460 VST3/Solar Canyon.vst3/Contents/_CodeSignature/CodeResources"

first="$scratch/first"
second="$scratch/second/made/on/demand"
"$program" "$first" || fail "first run exited $?"
"$program" "$second" || fail "second run into a folder that does not exist yet exited $?"

# Exactly the files of the table, with their sizes.
actual_sizes=$(cd "$first" && find . -type f -printf '%s %P\n' | LC_ALL=C sort -k2)
[ "$actual_sizes" = "$(echo "$expected_sizes" | LC_ALL=C sort -k2)" ] \
    || fail "files or sizes differ from the table:
$(diff <(echo "$expected_sizes" | LC_ALL=C sort -k2) <(echo "$actual_sizes"))"

diff -r "$first" "$second" > /dev/null || fail "the two runs wrote different bytes"

for bundle in "AU/Solar Canyon.component" "VST3/Solar Canyon.vst3"; do
    [ "$(cat "$first/$bundle/Contents/PkgInfo")" = "BNDL????" ] || fail "PkgInfo of $bundle"
    [ "$(head -c 4 "$first/$bundle/Contents/MacOS/Solar Canyon" | od -An -tx1 | tr -d ' ')" = "cffaedfe" ] \
        || fail "the executable of $bundle does not start with the 64-bit Mach-O magic"
done

# The property lists parse and name the bundles; CodeResources holds the changelog's real digests.
python3 - "$first" <<'EOF' || fail "property lists"
import base64, hashlib, plistlib, sys
root = sys.argv[1]
bundles = {"AU/Solar Canyon.component": "com.korvel.solarcanyon.component",
           "VST3/Solar Canyon.vst3": "com.korvel.solarcanyon.vst3"}
for bundle, identifier in bundles.items():
    contents = root + "/" + bundle + "/Contents/"
    info = plistlib.load(open(contents + "Info.plist", "rb"))
    expected = {"CFBundleName": "Solar Canyon", "CFBundleExecutable": "Solar Canyon", "CFBundleIdentifier": identifier,
                "CFBundlePackageType": "BNDL", "CFBundleShortVersionString": "1.0.15", "CFBundleVersion": "1.0.15"}
    for key, value in expected.items():
        assert info.get(key) == value, (bundle, key, info.get(key))
    if bundle.startswith("AU/"):
        component = info["AudioComponents"][0]
        assert (component["type"], component["subtype"], component["manufacturer"]) == ("aufx", "Slcn", "Krvl"), component
    changelog = open(contents + "Resources/CHANGELOG_PL_EN.txt", "rb").read()
    signature = plistlib.load(open(contents + "_CodeSignature/CodeResources", "rb"))
    entry = "Resources/CHANGELOG_PL_EN.txt"
    assert signature["files"][entry] == hashlib.sha1(changelog).digest(), bundle
    assert signature["files2"][entry]["hash2"] == hashlib.sha256(changelog).digest(), bundle
EOF

# Every PDF is well formed and its first page renders.
while IFS= read -r -d '' pdf; do
    name=${pdf#"$first/"}
    errors=$(pdfinfo "$pdf" 2>&1 > /dev/null)
    [ -z "$errors" ] || fail "pdfinfo reports on $name: $errors"
    errors=$(pdftoppm -png -r 30 -f 1 -l 1 "$pdf" "$scratch/page" 2>&1) || fail "pdftoppm failed on $name"
    [ -z "$errors" ] || fail "pdftoppm reports on $name: $errors"
    [ -s "$scratch/page-1.png" ] || fail "no page image for $name"
    rm -f "$scratch/page-1.png"
done < <(find "$first" -name '*.pdf' -print0)

pdfinfo "$first/Documents/Instructions/PL/Manual.pdf" | grep -q "^Title: *SOLAR CANYON — Podręcznik (PL)$" \
    || fail "the Polish manual's title"

# The texts come from their sources: each License.txt ends with that language's agreement.
cmp -s "$first/Documents/THIRD_PARTY_NOTICES.txt" "$SOURCE_DIR/tools/sample-product/THIRD_PARTY_NOTICES.txt" \
    || fail "the notices differ from their source"

for language in EN FR PL; do
    agreement="$SOURCE_DIR/resources/LICENSE_$language.txt"
    tail -c "$(stat -c %s "$agreement")" "$first/Documents/Instructions/$language/License.txt" | cmp -s - "$agreement" \
        || fail "License.txt ($language) does not end with the agreement"
done

# Failures: no argument, and a folder that cannot be made because a regular file is in the way.
"$program" > /dev/null 2>&1 && fail "no argument was accepted"
touch "$scratch/file"
message=$("$program" "$scratch/file/product" 2>&1) && fail "an impossible folder was accepted"
[[ "$message" == make-sample-product:* ]] || fail "no message for an impossible folder: $message"

finish "sample product"
