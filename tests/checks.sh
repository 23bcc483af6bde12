# Sourced by the test scripts: a scratch folder that is removed on exit, `fail` to count a failed check,
# `expect_code` to check the exit code of the script's own `run` function, and `finish` to report. It unsets
# every XDG_* variable, so that a run that names no XDG folder of its own finds the throwaway HOME's and
# never the developer's.

for variable in $(compgen -e | grep '^XDG_'); do
    unset "$variable"
done

failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expect_code() {
    local expected=$1; shift
    run "$@"
    local code=$?
    [ "$code" -eq "$expected" ] || fail "'$*' exited $code, expected $expected"
}

# hold_lock FILE SECONDS: another run's hold of the lock FILE for SECONDS, in the background, its process
# in $holder; returns once the lock is held.
hold_lock() {
    local held="$scratch/lock-held"
    rm -f "$held"
    mkfifo "$held"
    (umask 077 && exec flock "$1" sh -c 'echo > "$0" && exec sleep "$1"' "$held" "$2") &
    holder=$!
    read -r < "$held"
    rm -f "$held"
}

# finish <name>: says whether every check passed and exits with 1 when one did not.
finish() {
    if [ "$failures" -eq 0 ]; then
        echo "$1: all checks passed"
    else
        echo "$1: $failures failure(s)"
    fi
    exit $(( failures > 0 ))
}
