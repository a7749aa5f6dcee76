#!/usr/bin/env bash
# plughost from the outside: real files in, real files out, with
# ImageMagick as the independent judge of the pixels.
set -u
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_TEST_PLUGINS:?}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export XDG_CONFIG_HOME=$W/config
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare
cd "$W"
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
fails_with() { # expected text, command...; must fail, print the text, and write nothing
    local text=$1
    shift
    local out
    out=$("$@" 2>&1) && { echo "unexpected success: $out"; return 1; }
    grep -qF -- "$text" <<<"$out" || { echo "message was: $out"; return 1; }
}

$CONVERT -size 120x90 gradient:red-blue -depth 8 PNG24:in.png
$CONVERT in.png -negate PNG24:want.png
$CONVERT in.png in.ppm

check "list names the test module" bash -c "$P list | grep -q '^Probe *filter *main'"
check "help of every command" bash -c "$P --help >/dev/null && $P list --help >/dev/null && $P filter --help | grep -q -- --no-dialog && $P about --help >/dev/null"
check "filter on PNG matches the peer's negation" bash -c "$P filter Probe in.png out.png && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels out.png want.png"
check "filter on PPM (the fast path)" bash -c "$P filter Probe in.ppm out.ppm && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels out.ppm want.png"
check "settings were kept after success" test -s "$XDG_CONFIG_HOME/plughost/settings/Probe.main.settings"
check "--no-dialog repeats the last settings" bash -c "$P filter Probe in.png out-nd.png --no-dialog --seed 7 && $(declare -f same_pixels); COMPARE=$COMPARE same_pixels out-nd.png want.png"
check "--no-dialog without stored settings says so" fails_with "no stored settings" env XDG_CONFIG_HOME="$W/fresh" "$P" filter Probe in.png never.png --no-dialog
check "rectangle only changes the rectangle" bash -c "
  $P filter Probe in.png rect.png --rect 10,20,40,60 &&
  $CONVERT in.png \\( +clone -crop 40x30+20+10 -negate \\) -geometry +20+10 -composite want-rect.png &&
  $(declare -f same_pixels); COMPARE=$COMPARE same_pixels rect.png want-rect.png"
$CONVERT -size 60x90 xc:black -size 60x90 xc:white +append -depth 8 -colorspace gray mask.png
check "selection mask limits the change" bash -c "
  $P filter Probe in.png masked.png --mask mask.png &&
  $CONVERT in.png \\( +clone -crop 60x90+60+0 -negate \\) -geometry +60+0 -composite want-mask.png &&
  $(declare -f same_pixels); COMPARE=$COMPARE same_pixels masked.png want-mask.png"
check "missing module" fails_with "no filter module named 'NoSuch'" "$P" filter NoSuch in.png x1.png
check "missing input" fails_with "cannot open 'nothere.png'" "$P" filter Probe nothere.png x2.png
printf 'not an image' >junk.png
check "unreadable input" fails_with "not a PNG or PNM file" "$P" filter Probe junk.png x3.png
check "rectangle outside the image" fails_with "lies outside the 120 x 90 image" "$P" filter Probe in.png x4.png --rect 0,0,91,10
check "bad option value" fails_with "--fg: expected 3" "$P" filter Probe in.png x5.png --fg 1,2
check "unknown extension of the output" fails_with "cannot tell the format" "$P" filter Probe in.png x6.xyz
check "unwritable output" fails_with "no/such/dir" "$P" filter Probe in.png no/such/dir/x7.png
check "failed runs wrote nothing" bash -c "! ls x*.png x6.xyz never.png 2>/dev/null | grep -q ."
cp in.png keep.png
check "a failed run leaves an existing output alone" bash -c "! $P filter Probe in.png keep.png --rect 0,0,99,99 2>/dev/null && cmp -s in.png keep.png"
check "about runs selector 0" "$P" about Probe
check "unknown command" fails_with "unknown command" "$P" frobnicate

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
