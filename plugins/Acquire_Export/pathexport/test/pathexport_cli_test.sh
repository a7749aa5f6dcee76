#!/usr/bin/env bash
# pathexport through plughost: the lines of exported files against lines
# worked out by hand, a random round trip through the parser, and replacing
# an existing file safely.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
source "${LG_CLI_LIB:?}"
export PLUGHOST_PLUGINS=$PLUGHOST_MODULES
P=$PLUGHOST
PY=/usr/bin/python3
MAKE_PATH="$PY $HERE/make_path.py"
for tool in "$CONVERT" $PY; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

# 720 x 360 at 72 ppi: 720 x 360 points. The others for the range cases and
# a resolution that gives fractions.
"$CONVERT" -size 720x360 xc:white -units PixelsPerInch -density 72 doc.png
# (ImageMagick's policy refuses 20000 columns; PIL writes 72 ppi as 2835 per metre.)
$PY -c 'from PIL import Image; Image.new("L", (20000, 4), 255).save("wide.png", dpi=(72, 72))'
"$CONVERT" -size 100x100 xc:white -units PixelsPerInch -density 72 small.png
"$CONVERT" -size 101x50 xc:white -units PixelsPerInch -density 300 fine.png

HEADER='%!PS-Zelto-3.0
%%Creator: Lumograph Paths Export
%%DocumentProcSets: Lumograph_Paths 1.0 0
%%+ procset Zelto_Vectorforge_VF3 1.0 0'

# The lines after %%EndSetup of an export of one path (records as
# make_path.py takes them) over IMAGE, the menu item CHOICE chosen.
# "ALERT N" instead of lines: the export stops with alert N (after the debug
# message) and writes nothing.
n=0
export_case() { # image choice records expected
    local image=$1 choice=$2 records=$3 expected=$4
    n=$((n + 1))
    $MAKE_PATH "p$n.path" "$records" || return 1
    local out="$PWD/case$n.vf"
    if [[ $expected == ALERT* ]]; then
        "$P" export pathexport "$image" --path "P=p$n.path" --do "choose 13 $choice; file $out; ok" 2>"err$n" &&
            return 1
        grep -qx "Error..." "err$n" && [ ! -e "$out" ] && [ -z "$(ls -A | grep pathexport-)" ] || return 1
        # Which alert: a run without its answer names the one that waits.
        "$P" export pathexport "$image" --path "P=p$n.path" --do "choose 13 $choice; file $out" 2>&1 |
            grep -q "alert ${expected#ALERT } was waiting"
        return
    fi
    "$P" export pathexport "$image" --path "P=p$n.path" --do "choose 13 $choice; file $out" || return 1
    local body
    body=$(sed -n '/^%%EndSetup$/,$p' "$out" | sed '1d')
    if [ "$body" != "$expected"$'\n%%Trailer\n%%EOF' ]; then
        echo "got:"; echo "$body"; echo "expected:"; echo "$expected"
        return 1
    fi
}

# name | image | choice | records | lines expected
while IFS='|' read -r name image choice records expected; do
    [ -z "$name" ] && continue
    check "lines: $name" export_case "$image" "$choice" "$records" "$(printf '%b' "$expected")"
done <<'TABLE'
two unlinked knots on their controls: m, L, N|doc.png|3|3:2 5:1/2,1/4 5:3/4,1/2|180 180 m\n360 90 L\nN
closed triangle of smooth knots: lowercase closing segment, n|doc.png|3|0:3 1:1/2,3/16,1/2,1/4,1/2,5/16 1:5/16,7/16,1/4,1/2,3/16,9/16 1:11/16,9/16,3/4,1/2,13/16,7/16|180 180 m\n225 180 315 247.5 360 270 c\n405 292.5 405 112.5 360 90 c\n315 67.5 135 180 180 180 c\nn
every operator, open: y C v L|doc.png|3|3:5 5:1/2,0,1/2,0,1/2,1/8 4:1/4,1/4,1/4,1/4,1/4,3/8 5:3/4,3/8,3/4,1/2,3/4,1/2 4:1/2,5/8,1/2,3/4,1/2,3/4 5:0,1|0 180 m\n90 180 180 270 y\n270 270 270 90 360 90 C\n450 180 540 180 v\n720 360 L\nN
every operator, closed: l V Y|doc.png|3|0:3 2:1,0 1:1,1 2:1/2,1,0,1,0,1/2|0 0 m\n720 0 l\n720 180 720 360 V\n360 360 0 0 Y\nn
two subpaths, unknown records skipped|doc.png|3|-1: 3:2 9: 5:1/2,1/4 6: 5:3/4,1/2 7: 0:1 2:1,0 -300:|180 180 m\n360 90 L\nN\n0 0 m\n0 0 L\nn
a closed subpath of one knot closes on itself|doc.png|3|0:1 1:1/2,1/4,1/2,1/2,1/2,3/4|360 180 m\n540 180 180 180 360 180 c\nn
fractions to 4 places: W = 24.24005 points|fine.png|3|3:1 4:1/3,1/3|8.08 8 m\nN
points left of and below the image|doc.png|3|3:2 4:2,-1 4:-1/2,-1/4|-720 -360 m\n-180 540 l\nN
an open knot inside a closed subpath|doc.png|3|0:2 1:1/2,1/2 4:1/2,1/4|ALERT 17004
a closed knot inside an open subpath|doc.png|3|3:2 4:1/2,1/2 2:1/2,1/4|ALERT 17004
a count of 5 knots over 3 records|doc.png|3|3:5 4:0,0 4:0,1/2 4:1/2,1/2|ALERT 17004
a count of 3 that would take the next length record|doc.png|3|3:3 4:0,0 4:1/2,1/2 3:2 4:0,0 4:1,1|ALERT 17004
a subpath of no knots|doc.png|3|3:0|ALERT 17004
a knot without a length record|doc.png|3|4:0,0|ALERT 17004
more knots than counted|doc.png|3|3:1 4:0,0 4:1,1|ALERT 17004
h = 13/8 of 20000 points is 32500|wide.png|3|3:1 4:0,13/8|32500 4 m\nN
h = 1.7 of 20000 points is out of range|wide.png|3|3:1 4:0,1.7|ALERT 17003
a leaving control out of range|wide.png|3|3:1 4:0,0,0,0,0,1.7|ALERT 17003
v = -127.5 of 100 points is 12850|small.png|3|3:1 4:-255/2,0|0 12850 m\nN
v = -127.5 of 360 points is out of range|doc.png|3|3:1 4:-255/2,0|ALERT 17003
TABLE

# The whole file for "no paths": the fixed text and the box lines.
no_paths() {
    $MAKE_PATH line.path '3:2 5:1/2,1/4 5:3/4,1/2' &&
        "$P" export pathexport doc.png --path Line=line.path --do "choose 13 1; file $PWD/none.vf" &&
        diff none.vf - <<EXPECTED
$HEADER
%%Title: (none.vf)
%%DocumentFonts:
%%ColorUsage: Black&White
%%BoundingBox: 0 0 720 360
%%HiResBoundingBox: 0 0 720 360
%VF3_Cropmarks: 0 0 720 360
%%EndComments
%%EndProlog
%%BeginSetup
%%EndSetup
%%Trailer
%%EOF
EXPECTED
}
check "no paths: only the fixed text and the box lines" no_paths

fine_box() {
    "$P" export pathexport fine.png --do "file $PWD/fine.vf" &&
        grep -qx '%%BoundingBox: 0 0 24 12' fine.vf && grep -qx '%%HiResBoundingBox: 0 0 24.24 12' fine.vf &&
        grep -qx '%VF3_Cropmarks: 0 0 24.24 12' fine.vf
}
check "101 x 50 at 300 ppi: boxes of 24 and 24.24 by 12" fine_box

$MAKE_PATH a.path '3:1 4:0,0'
$MAKE_PATH b.path '3:1 4:1,1'
body_of() { sed -n '/^%%EndSetup$/,/^%%Trailer$/p' "$1" | sed '1d;$d'; }

separators() {
    local c
    for c in 2 4; do
        "$P" export pathexport doc.png --path A=a.path --path B=b.path --do "choose 13 $c; file $PWD/sep$c.vf" &&
            [ "$(tail -n1 "sep$c.vf")" = "%%EndSetup" ] || return 1
    done
}
check "the separators (2, 4) write no body and no trailer" separators

one_of_two() {
    "$P" export pathexport doc.png --path A=a.path --path B=b.path --do "choose 13 6; file $PWD/b.vf" &&
        [ "$(body_of b.vf)" = $'720 0 m\nN' ]
}
check "item 6 writes the second path alone" one_of_two

target_first() {
    # Without a choice the target path's item is chosen, else all paths.
    "$P" export pathexport doc.png --path A=a.path --path B=b.path --target-path B --do "file $PWD/t.vf" &&
        [ "$(body_of t.vf)" = $'720 0 m\nN' ] &&
        "$P" export pathexport doc.png --path A=a.path --path B=b.path --work-path A --clipping-path B \
            --do "file $PWD/all.vf" &&
        [ "$(body_of all.vf)" = $'0 360 m\nN\n720 0 m\nN' ]
}
check "the target path is the first choice; without one, all paths" target_first
check "a role naming no path is refused" fails_with "no path named 'C'" \
    "$P" export pathexport doc.png --path A=a.path --target-path C --do "file $PWD/x.vf"

long_name() {
    mkdir -p named && (cd named && "$P" export pathexport ../doc.png --name "$(printf 'n%.0s' {1..250})" --do ok) &&
        [ -f "named/$(printf 'n%.0s' {1..60}).vf" ]
}
check "a long document name is cut so the default name fits 63 characters" long_name

control_name() {
    # (A script line cannot hold a line feed; a carriage return ends a
    # comment line for the parser just the same.)
    local name=$'a\rb\tc.vf'
    "$P" export pathexport doc.png --path A=a.path --do "file \"$PWD/$name\"" &&
        grep -qx '%%Title: (a_b_c.vf)' "$name" &&
        "$P" parse "$name" --info | grep -qx 'bounding box: 0 0 720 360'
}
check "control characters of the file name are written as _ and the file reads" control_name

too_large() {
    "$CONVERT" -size 1000x10 xc:white -units PixelsPerInch -density 2 big.png &&
        ! "$P" export pathexport big.png --do ok 2>big.err && grep -qx 'Error...' big.err &&
        "$P" export pathexport big.png 2>&1 | grep -q 'alert 17002'
}
check "an image of more than 32767 points is alert 17002" too_large

# Replacing: the old file stays byte for byte when the export fails, and no
# hidden file is left; a successful replace carries the new type.
replace_safety() {
    printf 'old contents\r\n\0' >keep.vf && cp keep.vf keep.orig || return 1
    $MAKE_PATH bad.path '0:2 1:1/2,1/2 4:1/2,1/4' && $MAKE_PATH far.path '3:1 4:0,1.7' || return 1
    "$P" export pathexport doc.png --path Bad=bad.path --do "file $PWD/keep.vf; ok; ok" 2>/dev/null && return 1
    cmp keep.vf keep.orig || return 1
    "$P" export pathexport wide.png --path Far=far.path --do "file $PWD/keep.vf; ok; ok" 2>/dev/null && return 1
    cmp keep.vf keep.orig || return 1
    # Stopped (as Ctrl-C does) at the second path's poll.
    "$P" export pathexport doc.png --path A=a.path --path B=b.path --abort-at 2 --do "choose 13 3; file $PWD/keep.vf; ok" &&
        return 1
    cmp keep.vf keep.orig || return 1
    [ -z "$(ls -A | grep -e pathexport -e '^\._keep')" ] || return 1
    "$P" export pathexport doc.png --path Line=line.path --do "file $PWD/keep.vf; ok" &&
        head -n1 keep.vf | grep -qx '%!PS-Zelto-3.0' && grep -q 'TEXTVFA3' ._keep.vf &&
        [ -z "$(ls -A | grep pathexport)" ]
}
check "a failed replace keeps the old file; a good one carries VFA3/TEXT" replace_safety

# Random paths, written and read back by the parser: its box is the box
# lines, and its calls are the knots mapped.
roundtrip() {
    $PY - "$P" <<'PY'
import os, random, struct, subprocess, sys
P = sys.argv[1]
rng = random.Random(51)
W, H = 720.0, 360.0
for trial in range(12):
    recs = bytearray()
    expected = []
    for sub in range(rng.randint(1, 4)):
        closed = rng.random() < 0.5
        count = rng.randint(1, 6)
        recs += struct.pack(">hh22x", 0 if closed else 3, count)
        knots = []
        for k in range(count):
            anchor = (rng.randint(-(1 << 25), 2 << 24), rng.randint(-(1 << 25), 2 << 24))
            def ctrl():
                if rng.random() < 0.35:
                    return anchor
                return (anchor[0] + rng.randint(-(1 << 22), 1 << 22), anchor[1] + rng.randint(-(1 << 22), 1 << 22))
            before, after = ctrl(), ctrl()
            linked = rng.random() < 0.5
            sel = (1 if linked else 2) if closed else (4 if linked else 5)
            if rng.random() < 0.2:
                recs += struct.pack(">h24x", rng.choice([-2, 6, 99]))
            recs += struct.pack(">h6i", sel, *before, *anchor, *after)
            knots.append((before, anchor, after))

        def pt(p):
            v, h = p
            return (h / (1 << 24) * W, (1 - v / (1 << 24)) * H)
        expected.append(("moveTo", pt(knots[0][1])))
        segs = list(zip(knots, knots[1:])) + ([(knots[-1], knots[0])] if closed else [])
        for a, b in segs:
            c1, c2, end = pt(a[2]), pt(b[0]), pt(b[1])
            o1, o2 = a[2] == a[1], b[0] == b[1]
            if o1 and o2:
                expected.append(("lineTo", end))
            elif o1:
                expected.append(("curveToFromCurrent", c2 + end))
            elif o2:
                expected.append(("curveTo", c1 + end + end))
            else:
                expected.append(("curveTo", c1 + c2 + end))
        expected.append(("annotate",))
        expected.append(("newPath",))
    open("rt.path", "wb").write(recs)
    out = os.path.abspath(f"rt{trial}.vf")
    subprocess.run([P, "export", "pathexport", "doc.png", "--path", "R=rt.path", "--do", f"file {out}"], check=True)
    info = subprocess.run([P, "parse", out, "--info"], check=True, capture_output=True, text=True).stdout
    assert "bounding box: 0 0 720 360" in info, info
    trace = subprocess.run([P, "parse", out, os.path.abspath(f"rt{trial}.svg"), "--trace", "-"], check=True,
                           capture_output=True, text=True).stdout.split("\n")
    calls = [l.split() for l in trace if l.split() and l.split()[0] in
             ("moveTo", "lineTo", "curveTo", "curveToFromCurrent", "annotate", "newPath")]
    assert len(calls) == len(expected), (trial, len(calls), len(expected))
    tol = 0.0001 + 1 / 65536
    for got, want in zip(calls, expected):
        assert got[0] == want[0], (trial, got, want)
        if want[0] == "newPath":
            continue
        if want[0] == "annotate":
            assert got[1:3] == ["8BIM", "path"], got
            continue
        nums = [float(x) for x in got[1:]]
        assert len(nums) == len(want[1]), (got, want)
        for a, b in zip(nums, want[1]):
            assert abs(a - b) <= tol, (trial, got, want)
print("round trips agree")
PY
}
check "random paths read back by the parser as their knots" roundtrip

# The put dialog: its pop-up lists the paths, the work path in italic and
# the clipping path outlined; a name with menu metacharacters stays one item.
dialog_snapshot() {
    "$P" export pathexport doc.png --path 'Cut;(here^1'=a.path --path Work=b.path --path Clip=a.path \
        --work-path Work --clipping-path Clip --target-path Work \
        --do "snapshot $PWD/dialog.png; choose 13 7; snapshot $PWD/clip.png; file $PWD/snap.vf" &&
        [ -s dialog.png ] && [ -s clip.png ] && [ "$(body_of snap.vf)" = $'0 360 m\nN' ]
}
check "the put dialog and its path menu make snapshots" dialog_snapshot
mkdir -p "${PATHX_ARTEFACTS:-$W/artefacts}" && cp dialog.png clip.png "${PATHX_ARTEFACTS:-$W/artefacts}/" 2>/dev/null

finish
