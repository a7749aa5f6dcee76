#!/usr/bin/env bash
# Settings by name over every filter: `settings` lists the declared fields,
# a first --no-dialog run starts from the declared defaults (the stored
# record compared with hand-written bytes), --set changes exactly the named
# field, bad names and values are refused before anything is written,
# --reset forgets, and a stored record of the wrong size is set aside.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
export P
stored() { xxd -p "$XDG_CONFIG_HOME/plughost/settings/$1.settings" | tr -d '\n'; }
# The record $2 with the bytes at offset $3 replaced by the hex $4.
patched() { local hex=$1 off=$(($2 * 2)) new=$3; echo "${hex:0:off}$new${hex:off+${#new}}"; }
export -f stored patched

$CONVERT -size 64x48 gradient:red-blue \( -size 64x48 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

# module | record file stem | fields the listing names | size | defaults (hex; Wave's seed set to 0x01020304)
# | assignment | offset | its bytes | a refused assignment | the refusal's words
zeros() { printf '%0*d' $(($1 * 2)) 0; }
export -f fails_with
export COMPARE CONVERT
while IFS='|' read -r M STEM FIELDS SIZE DEFAULTS SET OFFSET BYTES BAD WHY; do
    [ -z "$M" ] && continue
    export M STEM FIELDS SIZE DEFAULTS SET OFFSET BYTES BAD WHY
    export XDG_CONFIG_HOME=$W/config-$STEM F=$W/config-$STEM/plughost/settings/$STEM.settings
    # Wave's seed is fresh by default: the runs fix it.
    export SEED="--seed 5"
    [ "$M" = Wave ] && SEED="--seed 5 --set seed=16909060"
    check "$M: settings lists $FIELDS" bash -c '
      out=$("$P" settings "$M") && grep -q "none stored" <<<"$out" &&
      for f in $FIELDS; do grep -q "^  $f " <<<"$out" || exit 1; done'
    check "$M: a first --no-dialog run starts from the defaults" bash -c '
      "$P" filter "$M" in.png d.png --no-dialog $SEED && [ "$(stored $STEM)" = "$DEFAULTS" ]'
    check "$M: --set $SET changes only its field" bash -c '
      "$P" filter "$M" in.png s.png --set "$SET" $SEED &&
      [ "$(stored $STEM)" = "$(patched "$DEFAULTS" $OFFSET $BYTES)" ] &&
      "$P" settings "$M" | grep -q "^  ${SET%%=*} *${SET#*=} "'
    check "$M: --set $BAD is refused, nothing written" bash -c '
      before=$(stored $STEM) && fails_with "$WHY" "$P" filter "$M" in.png never.png --set "$BAD" &&
      [ ! -e never.png ] && [ "$(stored $STEM)" = "$before" ]'
    check "$M: an unknown name is refused with the names" bash -c '
      fails_with "no setting named '"'nosuch'"' (settings: " "$P" filter "$M" in.png never.png --set nosuch=1 &&
      [ ! -e never.png ]'
    check "$M: --reset forgets the record" bash -c '
      "$P" settings "$M" --reset | grep -q forgotten && [ ! -e "$F" ] && "$P" settings "$M" | grep -q "none stored"'
    for cut in $((SIZE - 1)) $((SIZE + 3)); do
        export CUT=$cut
        check "$M: a stored record of $cut bytes is set aside; the run takes the defaults" bash -c '
          head -c $CUT /dev/urandom >"$F" &&
          "$P" filter "$M" in.png c.png --no-dialog $SEED 2>err.txt &&
          grep -q "are $CUT bytes, not the $SIZE" err.txt && grep -q "set aside" err.txt && [ -e "$F.bad" ] &&
          [ "$(stored $STEM)" = "$DEFAULTS" ] && [ "$("$COMPARE" -metric AE c.png d.png null: 2>&1)" = 0 ]'
    done
done <<EOT
Twirl|Twirl.main|angle|12|0032$(zeros 10)|angle=120|0|0078|angle=1000|angle=1000 is out of range (-999 to 999)
Wave|Wave.main|generators waveType horizontalScale verticalScale minAmplitude maxAmplitude minWavelength maxWavelength edgeMode carried seed|56|000503e80064006400050023000a0078$(zeros 32)0001000101020304|waveType=square|2|03ea|waveType=saw|waveType is one of sine|triangle|square, not 'saw'
ZigZag|ZigZag.main|amount ridges style|52|000a00050002$(zeros 46)|style=around-centre|4|0000|ridges=21|ridges=21 is out of range (1 to 20)
Spherize|Spherize.main|amount mode|8|0064000000000000|mode=vertical|2|0002|amount=101|amount=101 is out of range (-100 to 100)
Pinch|Pinch.main|amount|2|0032|amount=-75|0|ffb5|amount=-101|out of range (-100 to 100)
Ripple|Ripple.main|amount size|12|006403e9$(zeros 8)|size=large|2|03ea|amount=1000|out of range (-999 to 999)
Polar|Polar.main|mode|2|0000|mode=polar-to-rectangular|0|0001|mode=spiral|mode is one of rectangular-to-polar|polar-to-rectangular
Crystallize|Crystallize.main|cellSize|2|000a|cellSize=25|0|0019|cellSize=2|out of range (3 to 300)
Pointillize|Pointillize.main|cellSize|2|0005|cellSize=3|0|0003|cellSize=x|'x' is not a whole number
Mezzotint|Mezzotint.main|showDialog patternType|2|0001|patternType=long-strokes|1|0c|patternType=5|patternType is one of fine-dots|medium-dots
EOT

# The module's own state is listed but never set by name.
export XDG_CONFIG_HOME=$W/config-state
check "an internal field is refused" fails_with "'showDialog' is the module's own state" \
    "$P" filter Mezzotint in.png never.png --set showDialog=1
# A filter without settings: listed as such, runs with --no-dialog, refuses --set.
check "Clouds has no settings" bash -c '"$P" settings Clouds | grep -q "no settings" && "$P" settings Clouds "Difference Clouds" | grep -q "no settings"' 
check "Clouds runs with --no-dialog from the first run" "$P" filter Clouds in.png clouds.png --no-dialog --seed 3
check "Clouds refuses --set" fails_with "no setting named 'x'" "$P" filter Clouds in.png never.png --set x=1
check "settings of a module without a declaration say so" fails_with "declares no settings" \
    env PLUGHOST_PLUGINS="${PLUGHOST_TEST_PLUGINS:?}" "$P" settings Probe
check "settings --help tells of --reset" bash -c '"$P" settings --help | grep -q -- --reset'
check "filter --help tells of --set" bash -c '"$P" filter --help | grep -q -- "--set NAME=VALUE"' 
finish
