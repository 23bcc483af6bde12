#!/usr/bin/env bash
# The wizard with SOLAR CANYON already installed, the real executable on the X display driven from the
# keyboard alone, in English, Polish and French, each from a throwaway home that a silent installation
# filled first:
#  - the same version: its page, Repair, the update pages, the product whole again, a result that
#    says it was repaired, and the result page's button opens the VST3 folder in the file manager;
#  - an older version: Update, the new version installed, a result naming both versions;
#  - Remove: the arrows move to it, the confirmation lists the four items and the user's file and starts
#    on Back (Return goes back), Remove from Tab, then the removal takes the product, leaves what is not
#    its own, and its result lists the user's file that stayed;
#  - a newer version: the warning that Cancel keeps it, Next refused until the explicit choice, then
#    the payload's version and a result naming both.
# The result pages and the confirmation are read back with OCR.
# With "/UPDATE" the wizard opens on the licence page as it always has.
# Screenshots of each page go to $BUILD_DIR/screenshots/.
set -uo pipefail

source "$(dirname "$0")/wizard-support.sh"
prefix=maintenance
export GSETTINGS_BACKEND=memory

payload_version=$(python3 -c 'import json, sys, zipfile; print(json.loads(zipfile.ZipFile(sys.argv[1]).read("manifest.json"))["version"])' "$archive")

# The file manager, as the wizard starts it on Linux: it notes the folder it was asked to show.
mkdir -p "$scratch/bin"
cat > "$scratch/bin/xdg-open" << 'SCRIPT'
#!/bin/sh
printf '%s\n' "$1" >> "$OPENED_LOG"
SCRIPT
chmod +x "$scratch/bin/xdg-open"
export PATH="$scratch/bin:$PATH" OPENED_LOG="$scratch/opened"

press() {
    xdotool key --clearmodifiers "$@"
}

# prepare CASE VERSION: installs silently into the home that `start_wizard CASE` opens, then makes the
# bundle's Info.plist and the record say that VERSION is installed.
prepare() {
    local root="$scratch/$prefix-$1"
    mkdir -p "$root/home" "$root/tmp"
    export XDG_STATE_HOME="$root/state"
    record="$XDG_STATE_HOME/KORVEL SOLAR CANYON Installer/record.json"
    vst3="$root/home/Library/Audio/Plug-Ins/VST3"
    HOME="$root/home" TMPDIR="$root/tmp" XDG_CACHE_HOME="$root/cache" "$INSTALLER" /S /ACCEPTLICENSE "/VST3DIR=$vst3" \
        || fail "the silent installation before $1 failed"
    python3 - "$record" "$2" << 'PYTHON'
import json, sys
path, version = sys.argv[1], sys.argv[2]
record = json.load(open(path))
record["version"] = version
json.dump(record, open(path, "w"))
PYTHON
    sed -i "s|<string>$payload_version</string>|<string>$2</string>|" "$vst3/Solar Canyon.vst3/Contents/Info.plist"
}

recorded_version() {
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$record" 2> /dev/null
}

# Waits until the installation has ended with the record naming the payload's version.
wait_for_version() {
    local waited=0
    until [ "$(recorded_version)" = "$payload_version" ] && [ -x "$(vst3_executable)" ] && [ -z "$(ls -A "$tmp")" ] \
          || [ $waited -ge 120 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    [ "$(recorded_version)" = "$payload_version" ] || fail "the record names $(recorded_version) ($language)"
}

# say KEY: a text of the page in the language of the run.
say() {
    case "$language" in
        repair-en|update-en|remove-en|downgrade-en) local tongue=en ;;
        repair-pl|update-pl|remove-pl|downgrade-pl) local tongue=pl ;;
        *) local tongue=fr ;;
    esac
    case "$tongue-$1" in
        en-repaired) echo "SOLAR CANYON was repaired" ;;
        pl-repaired) echo "Wtyczka SOLAR CANYON została naprawiona" ;;
        fr-repaired) echo "SOLAR CANYON a été réparé" ;;
        en-updated) echo "Update installed successfully" ;;
        pl-updated) echo "Aktualizacja zainstalowana pomyślnie" ;;
        fr-updated) echo "Mise à jour installée avec succès" ;;
        en-downgraded) echo "Older version installed" ;;
        pl-downgraded) echo "Zainstalowano starszą wersję" ;;
        fr-downgraded) echo "Version plus ancienne installée" ;;
        en-installed) echo "Version $payload_version is installed." ;;
        pl-installed) echo "Zainstalowana wersja: $payload_version." ;;
        fr-installed) echo "Version installée : $payload_version." ;;
        en-replaced) echo "Version $payload_version is installed, in place of $2." ;;
        pl-replaced) echo "Zainstalowana wersja: $payload_version, w miejsce wersji $2." ;;
        fr-replaced) echo "Version installée : $payload_version, à la place de la version $2." ;;
        en-keeps) echo "Cancel keeps yours." ;;
        pl-keeps) echo "Anuluj zachowa Twoją." ;;
        fr-keeps) echo "Annuler conserve la vôtre." ;;
        en-removed) echo "These will be removed:" ;;
        pl-removed) echo "Zostaną usunięte:" ;;
        fr-removed) echo "Seront supprimés :" ;;
        en-vst3) echo "The VST3 plug-in, in" ;;
        pl-vst3) echo "Wtyczka VST3, z folderu" ;;
        fr-vst3) echo "Le plug-in VST3, dans" ;;
        en-kept) echo "These stay, as they are your own files:" ;;
        pl-kept) echo "Pozostaną, bo to Twoje własne pliki:" ;;
        fr-kept) echo "Seront conservés, car ce sont vos propres fichiers :" ;;
        en-choiceRemove) echo "Remove SOLAR CANYON from this computer" ;;
        pl-choiceRemove) echo "Usuń SOLAR CANYON z tego komputera" ;;
        fr-choiceRemove) echo "Supprimer SOLAR CANYON de cet ordinateur" ;;
        en-removeDone) echo "SOLAR CANYON was removed" ;;
        pl-removeDone) echo "Wtyczka SOLAR CANYON została usunięta" ;;
        fr-removeDone) echo "SOLAR CANYON a été supprimé" ;;
        en-stayed) echo "Your own files stay where they were:" ;;
        pl-stayed) echo "Twoje własne pliki pozostały na miejscu:" ;;
        fr-stayed) echo "Vos propres fichiers sont restés en place :" ;;
    esac
}

# From the page of an installation found to the result: Next, accept, Next, Install.
install_through_the_pages() {
    press Return
    shoot 2-license 1-page
    press space Return
    shoot 3-folder 2-license
    press Return
    release_installation
    wait_for_version
    shoot 4-result 3-folder
}

repair() {
    prepare "repair-$1" "$payload_version"
    rm "$vst3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon"
    start_wizard "repair-$1" "$2" "$3" || return
    shoot 1-page
    install_through_the_pages
    check_installed
    expect_read 4-result "$(say repaired)" "$(say installed)"

    # Shift+Tab from OK goes past the disabled Back to the button that opens the VST3 folder.
    rm -f "$OPENED_LOG"
    press shift+Tab space
    local waited=0
    until [ -s "$OPENED_LOG" ] || [ $waited -ge 20 ]; do sleep 0.5; waited=$((waited + 1)); done
    [ "$(cat "$OPENED_LOG" 2> /dev/null)" = "$vst3" ] || fail "the file manager was asked for '$(cat "$OPENED_LOG" 2> /dev/null)' ($language)"

    press Return
    end_wizard Return
}

update() {
    prepare "update-$1" 1.0.8
    start_wizard "update-$1" "$2" "$3" || return
    shoot 1-page
    install_through_the_pages
    check_installed
    expect_read 4-result "$(say updated)" "$(say replaced 1.0.8)"
    press Return
    end_wizard Return
}

remove() {
    prepare "remove-$1" "$payload_version"
    local neighbour="$vst3/Another Plugin.vst3/Contents/Info.plist"
    mkdir -p "$(dirname "$neighbour")"
    echo "another maker's plug-in" > "$neighbour"
    echo "the user's own" > "$vst3/Solar Canyon.vst3/Contents/Resources/My preset.txt"   # listed as kept
    start_wizard "remove-$1" "$2" "$3" || return
    shoot 1-page
    press shift+Tab shift+Tab Down    # from Next past the disabled Back to the first choice, then the arrow
    shoot 2-remove-chosen 1-page
    press Return
    shoot 3-confirmation 2-remove-chosen
    expect_read 3-confirmation "$(say removed)" "$(say vst3)" "$(say kept)" "My preset.txt"
    press Return                      # the focus starts on Back
    shoot 3-back-again 3-confirmation
    expect_read 3-back-again "$(say choiceRemove)"
    [ -f "$record" ] || fail "Return on the confirmation removed something ($language)"
    press Return
    shoot 3-confirmation-again 3-back-again
    press Tab Return                  # from Back to Remove
    release_installation
    local waited=0
    while [ -e "$vst3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" ] || [ -e "$record" ]; do
        [ $waited -lt 120 ] || break
        sleep 1
        waited=$((waited + 1))
    done
    shoot 4-result 3-confirmation-again
    expect_read 4-result "$(say removeDone)" "$(say stayed)" "My preset.txt"
    press Return
    end_wizard Return

    [ ! -e "$vst3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" ] || fail "the VST3 plug-in is still there ($language)"
    [ -f "$vst3/Solar Canyon.vst3/Contents/Resources/My preset.txt" ] || fail "the user's preset was not kept ($language)"
    [ ! -e "$home/Library/Audio/Plug-Ins/Components/Solar Canyon.component" ] || fail "the Audio Unit is still there ($language)"
    [ ! -e "$home/Library/Application Support/KORVEL/SOLAR CANYON/Instructions" ] || fail "the instructions are still there ($language)"
    [ ! -e "$record" ] || fail "the record is still there ($language)"
    [ -f "$neighbour" ] || fail "another plug-in went with it ($language)"
}

downgrade() {
    prepare "downgrade-$1" 1.2.0
    start_wizard "downgrade-$1" "$2" "$3" || return
    shoot 1-page
    expect_read 1-page "$(say keeps)"
    press shift+Tab Tab               # round to the first choice again, with the focus mark on it
    shoot 1-page-focused 1-page
    press Return                      # no choice made: Next is disabled and the page stays
    sleep 1
    shoot 1-page-again
    same_as "$shots/$prefix-$language-1-page-again.png" "$shots/$prefix-$language-1-page-focused.png" \
        || fail "Return without a choice changed the page ($language)"
    [ "$(recorded_version)" = 1.2.0 ] || fail "the newer version was touched ($language)"
    press space                       # the choice to go back to the payload's version
    shoot 1-page-chosen 1-page-focused
    install_through_the_pages
    check_installed
    expect_read 4-result "$(say downgraded)" "$(say replaced 1.2.0)"
    press Return
    end_wizard Return
}

hold_window_manager

for run in "en eng en_US.UTF-8 SOLAR CANYON — Installer" "pl pol pl_PL.UTF-8 SOLAR CANYON — Instalator" \
           "fr fra fr_FR.UTF-8 SOLAR CANYON — Installateur"; do
    read -r tag ocr_language locale title <<< "$run"
    for path in repair update remove downgrade; do
        $path "$tag" "$locale" "$title"
    done
done

# "/UPDATE" opens on the licence page even with an installation found: the same pixels as a first run's.
export XDG_STATE_HOME="$scratch/$prefix-fresh/state"
start_wizard fresh en_US.UTF-8 "SOLAR CANYON — Installer" && shoot 1-license && press Escape && end_wizard Escape
prepare asked-update "$payload_version"
if start_wizard asked-update en_US.UTF-8 "SOLAR CANYON — Installer" /UPDATE; then
    shoot 1-license
    same_as "$shots/$prefix-asked-update-1-license.png" "$shots/$prefix-fresh-1-license.png" \
        || fail "/UPDATE did not open on the licence page"
    press Escape
    end_wizard Escape
fi

finish wizard-maintenance
