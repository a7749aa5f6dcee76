#!/usr/bin/env bash
# plughost loads the start-up initialiser before the first module, as the
# dynamic loader's own trace shows, and runs without it when it is missing.
# Needs PLUGHOST, PRESTART (the built library) and PLUGHOST_PLUGINS (with Probe).
set -u
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export XDG_CONFIG_HOME=$W/config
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

# Runs a command that loads a module, with the loader's trace in $W/trace.
traced() { LD_DEBUG=files LD_DEBUG_OUTPUT=$W/trace "$@" && cat "$W"/trace.* >"$W/trace" && rm -f "$W"/trace.*; }

# The initialiser's "calling init" comes before the module is first named.
prestart_first() {
    local init mod
    init=$(grep -n 'calling init: .*/libprestart\.so' "$W/trace" | head -1 | cut -d: -f1)
    mod=$(grep -n 'file=.*/Probe\.so' "$W/trace" | head -1 | cut -d: -f1)
    [ -n "$init" ] && [ -n "$mod" ] && [ "$init" -lt "$mod" ] || { echo "init line '$init', module line '$mod'"; grep -E 'libprestart|Probe' "$W/trace"; return 1; }
}
no_prestart() { ! grep -q 'libprestart' "$W/trace" && grep -q 'file=.*/Probe\.so' "$W/trace"; }

check "beside libridedu: loaded and initialised before the module" bash -c "$(declare -f traced prestart_first); W=$W; traced '$PLUGHOST' about Probe --do ok && prestart_first"
check "named by PLUGHOST_PRESTART" bash -c "$(declare -f traced prestart_first); W=$W; PLUGHOST_PRESTART='$PRESTART' traced '$PLUGHOST' about Probe --do ok && prestart_first"
check "a missing library is no error" bash -c "$(declare -f traced no_prestart); W=$W; PLUGHOST_PRESTART='$W/none/libprestart.so' traced '$PLUGHOST' about Probe --do ok && no_prestart"
echo "not a library" >"$W/broken.so"
check "an unloadable library is reported and the run goes on" bash -c "PLUGHOST_PRESTART='$W/broken.so' '$PLUGHOST' about Probe --do ok 2>&1 | grep -q 'start-up initialiser'"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
