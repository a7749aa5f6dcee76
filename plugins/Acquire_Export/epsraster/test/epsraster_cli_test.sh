#!/usr/bin/env bash
# epsraster through plughost, its Motif dialogs answered by scripts: pixels
# against gs rendering the same file directly with the same matrix, device
# and size; geometry worked out by hand; the failures, each ending with
# result 1, no document and no gs left; long renders and Ctrl-C; one run
# with real input (xdotool) on --interactive. Every wait is bounded.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
PY=/usr/bin/python3
xvfb_require xdotool gs
xvfb_start 1280x1024x24
xvfb_start 1024x768x8 D8
D24=$DISPLAY
export HOME=$W/home TMPDIR=$W/tmp RIDEDU_ROOT=$W/root
mkdir -p "$HOME" "$TMPDIR" "$RIDEDU_ROOT/Lumograph.MacFiles/procsets"

eps() { # file, width, height, body: an EPS file of that box
    printf '%%!PS-Zelto-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %s %s\n%%%%EndComments\n%s\nshowpage\n%%%%EOF\n' \
        "$2" "$3" "$4" >"$1"
}
# A picture with colours, greys and curves.
PICTURE='0.2 0.6 0.9 setrgbcolor 5 5 moveto 60 80 90 -10 110 70 curveto closepath fill
0.5 setgray 20 40 30 0 360 arc fill
1 0 0 setrgbcolor 4 setlinewidth 10 10 moveto 100 60 lineto stroke
0 setgray /Helvetica findfont 12 scalefont setfont 8 64 moveto (EPS) show'
eps pic.eps 120 80 "$PICTURE"
eps rect.eps 100 50 '0 setgray 10 10 20 10 rectfill'
eps letter.eps 612 792 '0 0 1 setrgbcolor 0 0 612 792 rectfill 1 1 0 setrgbcolor 300 400 200 0 360 arc fill'
eps square.eps 100 100 '0 setgray 10 10 80 80 rectfill'

# gs alone, with the matrix epsraster sets: the page's origin at the
# bottom-left, scaled by resolution / 72.27, the box's corner at 0, 0.
reference() { # eps, out, device, W, H, resolution
    local s
    s=$($PY -c "print(repr(float($6) / 72.27))")
    gs -q -dSAFER -dNOPAUSE -dBATCH -r72 -g"$4x$5" -sDEVICE="$3" -sOutputFile="$2" \
        -c "/showpage { } def $s $s scale" -f "$1" -c "systemdict /showpage get exec" </dev/null
}
acquire() { # display, eps, out, extra steps before the settings' OK, plughost options...
    local display=$1 file=$2 out=$3 steps=$4
    shift 4
    rm -f "$out"
    DISPLAY=$display timeout 120 "$P" acquire epsraster "$out" \
        --do "type Text $file; click OK; $steps click OK" "$@" </dev/null
}
no_gs_left() {
    ! pgrep -f -- "$TMPDIR/lgdps" >/dev/null || { echo "a gs process outlived the run"; return 1; }
    [ -z "$(ls -A "$TMPDIR")" ] || { echo "left in TMPDIR: $(ls "$TMPDIR")"; return 1; }
}

same_as_gs_rgb() { # eps, W, H, resolution, steps
    acquire "$D24" "$1" out.ppm "$5" || return 1
    reference "$1" ref.ppm ppmraw "$2" "$3" "$4" || return 1
    same_pixels out.ppm ref.ppm || { echo "differs from gs: $($COMPARE -metric AE out.ppm ref.ppm null: 2>&1)"; return 1; }
    no_gs_left
}
same_as_gs_grey() { # eps, W, H, resolution, steps
    acquire "$D24" "$1" out.pgm "choose ModeMenu \"Gray Scale\"; $5" || return 1
    reference "$1" ref.pgm pgmraw "$2" "$3" "$4" || return 1
    [ "$($CONVERT out.pgm -format '%[channels]' info:)" = gray ] || { echo "not a grey image"; return 1; }
    same_pixels out.pgm ref.pgm || { echo "differs from gs: $($COMPARE -metric AE out.pgm ref.pgm null: 2>&1)"; return 1; }
    no_gs_left
}
# On an 8-bit server "RGB Color" gives an indexed document (after the
# warning that 24 bits cannot be had): gs's colours
# through the 8 x 6 x 5 cube (greys through the 16-level ramp) and the palette.
same_as_gs_indexed() { # eps, W, H, resolution
    rm -f out.png
    DISPLAY=$D8 timeout 120 "$P" acquire epsraster out.png --display --do "type Text $1; click OK; click OK; click OK" \
        -v </dev/null >run.out || return 1
    grep -q 'indexed' run.out || { cat run.out; return 1; }
    reference "$1" ref.ppm ppmraw "$2" "$3" "$4" || return 1
    $CONVERT out.png -depth 8 rgb:out.rgb || return 1
    $PY - ref.ppm out.rgb <<'EOF'
import sys, numpy as np
raw = open(sys.argv[1], 'rb').read()
parts = raw.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
ref = np.frombuffer(parts[4][:w * h * 3], np.uint8).reshape(h, w, 3).astype(int)
got = np.fromfile(sys.argv[2], np.uint8).reshape(h, w, 3).astype(int)
lev = lambda v, m: (v * m + 127) // 255
r, g, b = ref[..., 0], ref[..., 1], ref[..., 2]
grey = (r == g) & (g == b)
index = np.where(grey, 240 + lev(r, 15), lev(r, 7) * 30 + lev(g, 5) * 5 + lev(b, 4))
pal = np.zeros((256, 3), int)
for i in range(8):
    for j in range(6):
        for k in range(5):
            pal[i * 30 + j * 5 + k] = [(i * 65535 // 7) >> 8, (j * 65535 // 5) >> 8, (k * 65535 // 4) >> 8]
for j in range(16):
    pal[240 + j] = [(j * 65535 // 15) >> 8] * 3
want = pal[index]
bad = np.argwhere((want != got).any(axis=2))
if len(bad):
    y, x = bad[0]
    sys.exit(f"{len(bad)} pixels differ; first at {x},{y}: {got[y, x]} not {want[y, x]}")
EOF
    no_gs_left
}
check "RGB equals gs" same_as_gs_rgb pic.eps 120 80 72 'type "Resolution Field" 72;'
check "RGB at 150 ppi equals gs" same_as_gs_rgb pic.eps 250 167 150 "type \"Resolution Field\" 150;"
check "Gray Scale equals gs" same_as_gs_grey pic.eps 120 80 72 'type "Resolution Field" 72;'
check "Gray Scale at 200 ppi equals gs" same_as_gs_grey pic.eps 333 222 200 "type \"Resolution Field\" 200;"
check "indexed on an 8-bit server equals gs through the cube" same_as_gs_indexed pic.eps 120 80 75

# Files that try to end their page before it is drawn: the layer's old
# page marker printed at the top, calls of the layer's page procedure (as
# it was called, and with a guessed token), systemdict's showpage before
# the drawing. Each renders whole: the pixels of pic.eps.
eps marker.eps 120 80 "(\\001%%[ LGPAGE 1 ]%%\\n) print flush (\\001%%[ LGSYNC 9 ]%%\\n) print flush
$PICTURE"
eps callpage.eps 120 80 "1 __lgpage (0123456789abcdef0123456789abcdef) 2 __lgpage
$PICTURE"
eps ownshowpage.eps 120 80 "systemdict /showpage get exec
$PICTURE"
whole_page() { # eps
    acquire "$D24" "$1" out.ppm 'type "Resolution Field" 72;' || return 1
    reference pic.eps ref.ppm ppmraw 120 80 72 || return 1
    same_pixels out.ppm ref.ppm || { echo "differs from pic.eps: $($COMPARE -metric AE out.ppm ref.ppm null: 2>&1)"; return 1; }
    no_gs_left
}
check "a printed page marker does not end the page" whole_page marker.eps
check "calling the layer's page procedure does not end the page" whole_page callpage.eps
check "systemdict's showpage before the drawing does not end the page" whole_page ownshowpage.eps

# Geometry worked out by hand.
size_is() { # file, "W H"
    local got
    got=$($CONVERT "$1" -format '%w %h' info:)
    [ "$got" = "$2" ] || { echo "the image is $got, not $2"; return 1; }
}
letter() { acquire "$D24" letter.eps out.ppm "type \"Resolution Field\" 75;" && size_is out.ppm "636 822"; }
check "612 x 792 points at 75 ppi are 636 x 822 (the last rows too)" letter
rect_place() {
    acquire "$D24" rect.eps out.pgm 'choose ModeMenu "Gray Scale"; type "Resolution Field" 72;' &&
        size_is out.pgm "100 50" || return 1
    # The rectangle (10, 10)-(30, 20) points: columns 10-29, rows 30-39,
    # within a pixel at each edge.
    $PY - out.pgm <<'EOF'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).load()
for y in range(50):
    for x in range(100):
        inside = 11 <= x <= 28 and 31 <= y <= 38
        outside = not (9 <= x <= 30 and 29 <= y <= 40)
        if inside and im[x, y] != 0 or outside and im[x, y] != 255:
            sys.exit(f"pixel {x},{y} is {im[x, y]}")
EOF
}
check "a rectangle lands where the matrix puts it" rect_place
percent() {
    acquire "$D24" rect.eps out.ppm 'choose WidthMenu percent; type "Width Field" 50; type "Resolution Field" 72;' &&
        size_is out.ppm "50 25"
}
check "percent 50 halves both sides (proportions constrained)" percent
unconstrained() {
    acquire "$D24" rect.eps out.ppm 'click "Constrain Proportions"; type "Height Field" 100; type "Resolution Field" 72;' &&
        size_is out.ppm "100 100"
}
check "without the constraint the height changes alone" unconstrained
too_fine() {
    rm -f out.ppm
    fails_with "Resolution must be between 1 and 5920.36" timeout 120 "$P" acquire epsraster out.ppm \
        --do 'type Text square.eps; click OK; type "Resolution Field" 6000; click OK; click OK; snapshot prefs.png; click Cancel' \
        </dev/null && [ ! -e out.ppm ] && [ -s prefs.png ]
}
check "6000 ppi on a 100-point box is refused with the largest" too_fine

# A binary-headed file (a preview before and after the text) renders as
# the plain file does.
$PY - pic.eps bin.eps <<'EOF'
import struct, sys
ps = open(sys.argv[1], 'rb').read()
before, after = b'\x00' * 64 + b'%%BoundingBox: 0 0 5 5\n', b'\xff' * 100 + b'\nnosuchop\n'
head = struct.pack('<4sIIIIIIH', b'\xc5\xd0\xd3\xc6', 30 + len(before), len(ps), 0, 0, 0, 0, 0xffff)
open(sys.argv[2], 'wb').write(head + before + ps + after)
EOF
binary() {
    acquire "$D24" bin.eps bin.ppm "" && acquire "$D24" pic.eps out.ppm "" && same_pixels bin.ppm out.ppm
}
check "a binary-headed file equals the plain one" binary
printf '%%!PS-Zelto-3.0 EPSF-3.0\n%%%%BoundingBox: (atend)\n%%%%EndComments\n0 setgray 0 0 10 10 rectfill\n%%%%Trailer\n%%%%BoundingBox: 0 0 40 30\n' >atend.eps
atend() { acquire "$D24" atend.eps out.ppm 'type "Resolution Field" 72.27;' && size_is out.ppm "40 30"; }
check "an (atend) box comes from the trailer" atend

# Resources: a procset found under RIDEDU_ROOT is sent first; a missing
# one is warned about and the file renders all the same.
echo '/lgtestfill { 0 0 20 20 rectfill } def' >"$RIDEDU_ROOT/Lumograph.MacFiles/procsets/LgTest"
printf '%%!PS-Zelto-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 40 40\n%%%%DocumentNeededResources: procset LgTest 1.0 0\n%%%%EndComments\n0 setgray lgtestfill\n' >procset.eps
procset_present() {
    acquire "$D24" procset.eps out.pgm 'choose ModeMenu "Gray Scale"; type "Resolution Field" 72.27;' || return 1
    [ "$($CONVERT out.pgm -format '%[fx:p{2,37}*255] %[fx:p{30,5}*255]' info:)" = "0 255" ]
}
check "a procset on the resource path is downloaded" procset_present
printf '%%!PS-Zelto-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 40 40\n%%%%DocumentNeededResources: procset Absent 2.0 1\n%%%%EndComments\n0 setgray 0 0 5 5 rectfill\n' >absent.eps
procset_missing() {
    rm -f out.ppm
    DISPLAY=$D24 timeout 120 "$P" acquire epsraster out.ppm --do 'type Text absent.eps; click OK; click OK; click OK' \
        </dev/null 2>err.txt || { cat err.txt; return 1; }
    grep -qF 'Warning, resource Absent (ProcSet) could' err.txt && [ -s out.ppm ] && no_gs_left
}
check "a missing procset warns and the file renders" procset_missing

# Failures: the message, result 1, nothing written, no gs left.
eps undefined.eps 50 50 '0 0 10 10 rectfill nosuchoperator 20 20 10 10 rectfill'
eps writer.eps 50 50 "($W/written.txt) (w) file (x) writestring"
eps quits.eps 50 50 'quit'
eps zero.eps 0 0 ''
printf '%%!PS\n%%%%EndComments\n0 0 moveto\n' >nobox.eps
printf '%%!PS\n%%%%BoundingBox: 50 50 10 10\n' >inverted.eps
printf '%%!PS\n%%%%BoundingBox: 0 0 ten 10\n' >malformed.eps
$PY -c "
import struct
ps = open('pic.eps','rb').read()
open('pastend.eps','wb').write(struct.pack('<4sII', b'\xc5\xd0\xd3\xc6', 30, len(ps) + 1).ljust(30, b'\0') + ps)"
FAILS="an undefined operator|undefined.eps|click OK; click OK|PostScript Error interpreting file:
an EPS that writes a file|writer.eps|click OK; click OK|PostScript Error interpreting file:
an EPS that quits the interpreter|quits.eps|click OK; click OK|PostScript Error interpreting file:
no bounding box|nobox.eps|click OK|Missing %%BoundingBox comment in file:
a zero box|zero.eps|click OK|The EPS header says that the size of this image is zero!
an inverted box|inverted.eps|click OK|The EPS header says that the size of this image is zero!
a malformed box|malformed.eps|click OK|Malformed %%BoundingBox comment in file:
a binary header past the end|pastend.eps|click OK|Unable to render file"
fails() { # file, steps after the file box, message
    rm -f out.ppm
    DISPLAY=$D24 timeout 120 "$P" acquire epsraster out.ppm --do "type Text $1; click OK; $2" </dev/null >err.txt 2>&1
    local rc=$?
    [ $rc = 1 ] || { echo "exit status $rc"; cat err.txt; return 1; }
    grep -qF "$3" err.txt || { cat err.txt; return 1; }
    grep -qF "was cancelled" err.txt && [ ! -e out.ppm ] && [ ! -e "$W/written.txt" ] && no_gs_left
}
while IFS='|' read -r name file steps message; do
    check "$name" fails "$file" "$steps" "$message"
done <<<"$FAILS"
not_regular() {
    rm -f out.ppm
    DISPLAY=$D24 timeout 120 "$P" acquire epsraster out.ppm --do "type Text $W; click OK; click Cancel" </dev/null \
        >err.txt 2>&1
    [ $? = 1 ] && grep -qF "Warning: unable to open selected file." err.txt && [ ! -e out.ppm ]
}
check "a folder is not a file: the box stays open" not_regular
remembers() {
    rm -f "$HOME/.epsraster"
    DISPLAY=$D24 timeout 120 "$P" acquire epsraster out.ppm --do "click Cancel" </dev/null >/dev/null 2>&1
    [ -f "$HOME/.epsraster" ] || { echo "no .epsraster"; return 1; }
    case "$(cat "$HOME/.epsraster")" in "$W" | "$W/") ;; *) echo "it holds '$(cat "$HOME/.epsraster")'"; return 1 ;; esac
    # Written without a line end.
    [ -z "$(tail -c 1 "$HOME/.epsraster")" ] && return 1
    return 0
}
check "the file box's folder is remembered on cancel" remembers

# A render that outlasts 5 seconds arrives whole; Ctrl-C during one ends
# the run with 1 and no gs.
eps slow.eps 50 50 'usertime 6000 add { usertime 1 index ge { exit } if } loop pop 0 setgray 0 0 25 25 rectfill'
slow() {
    acquire "$D24" slow.eps out.pgm 'choose ModeMenu "Gray Scale"; type "Resolution Field" 72.27;' || return 1
    [ "$($CONVERT out.pgm -format '%[fx:p{2,47}*255]' info:)" = 0 ]
}
check "a render longer than 5 s arrives whole" slow
interrupted() {
    rm -f out.ppm
    DISPLAY=$D24 "$P" acquire epsraster out.ppm --do "type Text slow.eps; click OK; click OK" </dev/null >int.log 2>&1 &
    local pid=$!
    wait_until "gs" 60 pgrep -f -- "$TMPDIR/lgdps" || { kill $pid; return 1; }
    kill -INT $pid
    wait $pid
    local rc=$?
    [ $rc = 1 ] || { echo "exit status $rc"; cat int.log; return 1; }
    [ ! -e out.ppm ] && no_gs_left
}
check "Ctrl-C during a render gives 1 and ends gs" interrupted

# Snapshots of the dialogs.
snapshots() {
    DISPLAY=$D24 timeout 120 "$P" acquire epsraster out.ppm \
        --do "snapshot filebox.png; type Text pic.eps; click OK; snapshot settings.png; click Cancel" </dev/null \
        >/dev/null 2>&1
    [ -s filebox.png ] && [ -s settings.png ] && size_is settings.png "$($CONVERT settings.png -format '%w %h' info:)"
}
check "the dialogs can be snapshotted" snapshots
[ -n "${EPS_ARTEFACTS:-}" ] && mkdir -p "$EPS_ARTEFACTS" && cp -f filebox.png settings.png prefs.png "$EPS_ARTEFACTS/" 2>/dev/null

# A person at the keyboard: --interactive on the display, real key presses
# and a click through xdotool.
interactive() {
    rm -f out.ppm
    run_bg timeout 120 "$P" acquire epsraster out.ppm --interactive
    local box
    box=$(wait_window '^File Selection$') || return 1
    xdotool windowfocus --sync "$box" && xdotool type --delay 5 "pic.eps" && xdotool key Return
    local prefs
    prefs=$(wait_window '^Rasterization Preferences$') || return 1
    xdotool mousemove --window "$prefs" 270 222 click 1
    finish_run || { cat "$W/run.log"; return 1; }
    size_is out.ppm "125 84"
}
check "interactive: typed and clicked through xdotool" interactive
finish
