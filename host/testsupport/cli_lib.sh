# Shared by the command-line test scripts: a scratch folder that is removed
# at exit (the working directory), a private configuration folder, the peer
# tools, and the check/summary helpers. Source it, run `check NAME CMD...`
# for each case, and end with `finish`.
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export XDG_CONFIG_HOME=$W/config
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare
cd "$W" || exit 1
pass=0
fail=0
check() { # name, then a command that must succeed
    local name=$1
    shift
    if "$@" >"$W/last.out" 2>&1; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAIL: $name"
        sed 's/^/    /' "$W/last.out"
    fi
}
same_pixels() { [ "$($COMPARE -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
fails_with() { # expected text, command...; must fail and print the text
    local text=$1
    shift
    local out
    out=$("$@" 2>&1) && { echo "unexpected success: $out"; return 1; }
    grep -qF -- "$text" <<<"$out" || { echo "message was: $out"; return 1; }
}
finish() {
    echo "$pass passed, $fail failed"
    [ "$fail" -eq 0 ]
}
