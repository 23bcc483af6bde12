# Sourced after checks.sh by the scripts that run the installer in throwaway homes of their own: `new_home`
# makes one with SOLAR CANYON installed, and `run` runs the installer there with every folder of its own,
# its output in $stdout and $stderr and its log in $log.

stdout="$scratch/stdout"
stderr="$scratch/stderr"
log="$scratch/run.log"

# new_home NAME: a throwaway home with SOLAR CANYON installed in its default VST3 folder, and the places in
# it that the checks name.
new_home() {
    home="$scratch/$1"
    mkdir -p "$home/home" "$home/tmp"
    vst3="$home/home/Library/Audio/Plug-Ins/VST3"
    bundle="$vst3/Solar Canyon.vst3"
    resources="$bundle/Contents/Resources"
    instructions="$home/home/Library/Application Support/KORVEL/SOLAR CANYON/Instructions"
    state="$home/state/KORVEL SOLAR CANYON Installer"
    record="$state/record.json"
    expect_code 0 /S /ACCEPTLICENSE "/VST3DIR=$vst3"
}

run() {
    rm -f "$log"
    HOME="$home/home" TMPDIR="$home/tmp" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" \
        XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" LANG=C \
        "$INSTALLER" "$@" "/LOG=$log" > "$stdout" 2> "$stderr"
}
