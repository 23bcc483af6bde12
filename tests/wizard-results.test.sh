#!/usr/bin/env bash
# The wizard's ways forward, the real executable on the X display under a window manager, driven from the
# keyboard alone, in English, Polish and French, each page read back with OCR:
#  - a failed installation (a file stands where the VST3 folder should be): the failure page keeps its
#    generic line above the reason and offers Back; Back leads to the folder page with the folder as
#    typed, and once the file is gone, Install makes a second installation that succeeds and names the
#    version installed;
#  - an installation that waits for another one holding the lock: a moving bar, the waiting line and
#    its hint, and Cancel, which ends the wizard at once, long before the wait would, with nothing
#    installed;
#  - a removal that fails before its commit (the Audio Unit cannot be moved aside): nothing removed,
#    advice for a removal; one that cannot delete a part after its commit (a document made immutable):
#    removed in part, with the folder that holds what is left and never a temporary name.
# Screenshots go to $BUILD_DIR/screenshots/.
# Runs alone: it times how soon the wizard answers, which the load of other tests would slow.
set -uo pipefail

source "$(dirname "$0")/wizard-support.sh"
export GSETTINGS_BACKEND=memory

press() {
    xdotool key --clearmodifiers "$@"
}

# say KEY: a text of the page in the language of the run.
say() {
    case "$language-$1" in
        en-notCompleted) echo "Installation was not completed" ;;
        pl-notCompleted) echo "Instalacja nie została zakończona" ;;
        fr-notCompleted) echo "Installation non terminée" ;;
        en-notConfirmed) echo "No successful installation was confirmed." ;;
        pl-notConfirmed) echo "Nie potwierdzono poprawnej instalacji." ;;
        fr-notConfirmed) echo "Aucune installation réussie" ;;
        en-notAFolder) echo "is a file, but a folder must be there." ;;
        pl-notAFolder) echo "jest plik, a powinien być folder." ;;
        fr-notAFolder) echo "où il faut un dossier." ;;
        en-folderCaption) echo "VST3 plug-in folder" ;;
        pl-folderCaption) echo "Folder wtyczek VST3" ;;
        fr-folderCaption) echo "Dossier des plug-ins VST3" ;;
        en-installDone) echo "Installation complete" ;;
        pl-installDone) echo "Instalacja zakończona" ;;
        fr-installDone) echo "Installation terminée" ;;
        en-versionInstalled) echo "Version $payload_version is installed." ;;
        pl-versionInstalled) echo "Zainstalowana wersja: $payload_version." ;;
        fr-versionInstalled) echo "Version installée : $payload_version." ;;
        en-removeNotCompleted) echo "Removal was not completed" ;;
        pl-removeNotCompleted) echo "Usuwanie nie zostało zakończone" ;;
        fr-removeNotCompleted) echo "Suppression non terminée" ;;
        en-nothingRemoved) echo "Nothing was removed." ;;
        pl-nothingRemoved) echo "Niczego nie usunięto." ;;
        fr-nothingRemoved) echo "Rien n’a été supprimé." ;;
        en-removedInPart) echo "SOLAR CANYON was removed in part" ;;
        pl-removedInPart) echo "Wtyczka SOLAR CANYON została usunięta częściowo" ;;
        fr-removedInPart) echo "SOLAR CANYON a été supprimé en partie" ;;
        en-whatIsLeft) echo "What is left is in" ;;
        pl-whatIsLeft) echo "Pozostałości znajdują się w" ;;
        fr-whatIsLeft) echo "Ce qui reste se trouve dans" ;;
        en-waiting) echo "Waiting for another installation to end" ;;
        pl-waiting) echo "Oczekiwanie na zakończenie innej instalacji" ;;
        fr-waiting) echo "En attente de la fin" ;;
        en-waitingHint) echo "Cancel stops the installation here." ;;
        pl-waitingHint) echo "Anuluj przerywa instalację w tym miejscu." ;;
        fr-waitingHint) echo "Annuler arrête" ;;
    esac
}

payload_version=$(python3 -c 'import json, sys, zipfile; print(json.loads(zipfile.ZipFile(sys.argv[1]).read("manifest.json"))["version"])' "$archive")

# From the licence page to the folder page, then the folder field with this folder typed in.
to_folder_page_with() {
    press space Return
    shoot 1-folder
    press shift+Tab shift+Tab shift+Tab ctrl+a
    xdotool type --delay 20 "$1"
}

failure_then_back() {
    export XDG_STATE_HOME="$scratch/$prefix-$1/state"
    start_wizard "$1" "$2" "$3" || return
    local folder="$home/Plug-ins"
    echo "a file where the folder should be" > "$folder"
    release_installation

    to_folder_page_with "$folder"
    press Return
    shoot 2-failure 1-folder
    expect_read 2-failure "$(say notCompleted)" "$(say notConfirmed)" "$(say notAFolder)"
    [ -f "$folder" ] || fail "the file in the folder's place was touched ($language)"

    press shift+Tab space             # from Close to Back, which is enabled now
    shoot 3-folder-again 2-failure
    expect_read 3-folder-again "$(say folderCaption)" "Plug-ins"
    rm "$folder"

    press Return
    local waited=0
    until [ -x "$folder/Solar Canyon.vst3/Contents/MacOS/Solar Canyon" ] && [ -z "$(ls -A "$tmp")" ] || [ $waited -ge 120 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    shoot 4-result 3-folder-again
    expect_read 4-result "$(say installDone)" "$(say versionInstalled)"
    python3 "$(dirname "$0")/fault/payload_items.py" sums "$archive" "$folder" "$home" > "$scratch/sums"
    sha256sum --quiet -c "$scratch/sums" || fail "the second installation's files differ from the manifest ($language)"

    press Return
    end_wizard Return
}

# The bar's row, at design y 296 from x 48 to 952, as pixels.
bar_row() {
    convert "$1" -crop "678x1+36+222" +repage txt:- | md5sum
}

cancel_while_waiting() {
    export XDG_STATE_HOME="$scratch/$prefix-$1/state"
    local lock_folder="$scratch/$prefix-$1/cache/KORVEL SOLAR CANYON Installer"
    mkdir -p -m 700 "$lock_folder"
    local holder
    hold_lock "$lock_folder/KORVEL SOLAR CANYON Installer.lock" 60
    start_wizard "$1" "$2" "$3" || { kill "$holder"; return; }
    release_installation

    press space Return
    shoot 1-folder
    press Return
    local started
    started=$(date +%s.%N)
    sleep 2
    # The stripes of the moving bar come back to the same place now and then: of five shots, some differ.
    local shot rows=()
    for shot in 1 2 3 4 5; do
        import -window "$window" "$scratch/waiting-$shot.png"
        rows+=("$(bar_row "$scratch/waiting-$shot.png")")
        sleep 0.13
    done
    cp "$scratch/waiting-1.png" "$shots/$prefix-$language-2-waiting.png"
    [ "$(printf '%s\n' "${rows[@]}" | sort -u | wc -l)" -gt 1 ] || fail "the bar does not move while waiting ($language)"
    expect_read 2-waiting "$(say waiting)" "$(say waitingHint)"

    press Escape
    local pressed
    pressed=$(date +%s.%N)
    end_wizard Escape
    local after_press after_start
    after_press=$(echo "$(date +%s.%N) - $pressed" | bc)
    after_start=$(echo "$(date +%s.%N) - $started" | bc)
    echo "Cancel while waiting ($language): the wizard ended $after_press s after Escape, $after_start s after Install."
    [ "$(echo "$after_press < 3" | bc)" = 1 ] || fail "the wizard took $after_press s to end after Cancel ($language)"
    [ "$(echo "$after_start < 9" | bc)" = 1 ] || fail "the wizard ended only as the wait ran out ($language)"
    [ ! -e "$home/Library/Audio/Plug-Ins/VST3/Solar Canyon.vst3" ] || fail "something was installed after Cancel ($language)"
    [ -z "$(ls -A "$tmp")" ] || fail "the temporary folder holds $(ls -A "$tmp") ($language)"

    kill "$holder"
    wait "$holder" 2> /dev/null
}

# removal_failure CASE LOCALE TITLE [OPERATION PATH]: a silent installation, then the wizard's removal,
# with the first OPERATION on a path holding PATH failing when they are given.
removal_failure() {
    local root="$scratch/$prefix-$1"
    mkdir -p "$root/home" "$root/tmp"
    export XDG_STATE_HOME="$root/state"
    HOME="$root/home" TMPDIR="$root/tmp" XDG_CACHE_HOME="$root/cache" "$INSTALLER" /S /ACCEPTLICENSE \
        "/VST3DIR=$root/home/Library/Audio/Plug-Ins/VST3" || fail "the silent installation before $1 failed"

    if [ $# -gt 3 ]; then
        gate_ops=$4 gate_path=$5 gate_fault_at=1 start_wizard "$1" "$2" "$3" || return
    else
        start_wizard "$1" "$2" "$3" || return
    fi
    [ -z "${before_removal:-}" ] || $before_removal
    release_installation
    press shift+Tab shift+Tab Down    # the choice to remove
    shoot 1-remove-chosen
    press Return
    shoot 2-confirmation 1-remove-chosen
    press Tab Return                  # from Back to Remove
    shoot 3-result 2-confirmation
}

# A document that not even root can delete (its immutable attribute set): the removal moves the
# instructions aside, commits, and then cannot delete that file.
make_a_document_undeletable() {
    chattr +i "$home/Library/Application Support/KORVEL/SOLAR CANYON/Instructions/EN/Quick_Start.pdf" \
        || fail "no immutable attribute here ($language)"
}

hold_window_manager

for run in "en eng en_US.UTF-8 SOLAR CANYON — Installer" "pl pol pl_PL.UTF-8 SOLAR CANYON — Instalator" \
           "fr fra fr_FR.UTF-8 SOLAR CANYON — Installateur"; do
    read -r tag ocr_language locale title <<< "$run"
    prefix=results-failure
    failure_then_back "$tag" "$locale" "$title"
    prefix=results-waiting
    cancel_while_waiting "$tag" "$locale" "$title"

    prefix=results-nothing-removed
    if removal_failure "$tag" "$locale" "$title" rename "Solar Canyon.component"; then
        expect_read 3-result "$(say removeNotCompleted)" "$(say nothingRemoved)"
        [ -d "$home/Library/Audio/Plug-Ins/Components/Solar Canyon.component" ] || fail "the Audio Unit went ($language)"
        [ -x "$(vst3_executable)" ] || fail "the VST3 plug-in went ($language)"
        press Return
        end_wizard Return
    fi

    prefix=results-removed-in-part
    before_removal=make_a_document_undeletable
    if removal_failure "$tag" "$locale" "$title"; then
        expect_read 3-result "$(say removedInPart)" "$(say whatIsLeft)" "KORVEL/SOLAR CANYON."
        [[ "$(read_shot 3-result)" != *".new-"* ]] || fail "the result names a temporary name ($language)"
        [ ! -e "$(vst3_executable)" ] || fail "the VST3 plug-in is still there ($language)"
        press Return
        end_wizard Return
    fi
    find "$home" -name Quick_Start.pdf -exec chattr -i {} +
    before_removal=
done

finish wizard-results
