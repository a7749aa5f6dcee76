#!/usr/bin/env bash
# The indexed export dialog in a real X window on a virtual server of its
# own: a click through the window (xdotool, XTEST) marks the colour under
# the pointer, the view shows it in the marking colour, OK and Return in
# the Save dialog write the file. Every wait is bounded.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
IMPORT=/usr/bin/import
xvfb_require xdotool giftext
[ -x $IMPORT ] || { echo "SKIP: ImageMagick's import is not installed"; exit 77; }
xvfb_start 1280x1024x24

# 64 x 48: red (entry 0), green (1) and blue (2) in three bands.
python3 - <<'EOF'
import struct, zlib
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
w, h = 64, 48
rows = b"".join(b"\0" + bytes(0 if x < 22 else 1 if x < 44 else 2 for x in range(w)) for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
png += chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + chunk(b"IDAT", zlib.compress(rows))
png += chunk(b"IEND", b"")
open("idx.png", "wb").write(png)
EOF

# The headless pictures of the dialog and of the Save dialog that follows
# OK, and where the dialog's content lies on the screen (its frame is as
# wide at the sides as at the bottom).
mkdir ref
(cd ref && "$P" export gifexport ../idx.png --do \
    'snapshot screen.png screen; snapshot content.png; ok; snapshot save.png screen; cancel' 2>/dev/null)
read -r FW FH FX FY < <($CONVERT ref/screen.png -crop 1024x748+0+20 +repage -format '%@' info: | tr 'x+' '  ')
FY=$((FY + 20))
read -r CW CH < <($CONVERT ref/content.png -format '%w %h' info:)
EDGE=$(((FW - CW) / 2))
LEFT=$((FX + EDGE))
TOP=$((FY + FH - EDGE - CH))
FRAME=${FW}x${FH}+${FX}+${FY}
# The Save dialog's buttons (its file list shows this folder's files).
read -r SW SH SX SY < <($CONVERT ref/save.png -crop 1024x748+0+20 +repage -format '%@' info: | tr 'x+' '  ')
SY=$((SY + 20))
SAVE_BUTTONS=110x$((SH / 4))+$((SX + SW - 110))+$((SY + SH - SH / 4))

shot() { $IMPORT -window "$WID" shot.png 2>/dev/null; }
same_region() { # two screen pictures agree in a region (WxH+X+Y)
    $CONVERT "$1" -crop "$3" +repage region1.png && $CONVERT "$2" -crop "$3" +repage region2.png &&
        [ "$($COMPARE -metric AE region1.png region2.png null: 2>&1)" = "0" ]
}
shows_region() { shot && same_region shot.png "$1" "$2"; }
wait_for() { # region of the reference picture the window must come to show
    wait_until "$1's region $2 in the window" 60 shows_region "$1" "$2"
}
screen_pixel() { $CONVERT shot.png -format "%[pixel:p{$1,$2}]" info:; }
shows_pixel() { shot && [ "$(screen_pixel "$1" "$2")" = "$3" ]; }
wait_pixel() { # x, y, colour
    wait_until "$3 at $1,$2 (now $(shot; screen_pixel "$1" "$2"))" 60 shows_pixel "$1" "$2" "$3"
}
start() {
    run_bg timeout 120 "$P" export gifexport idx.png --interactive
    WID=$(wait_window '^plughost$') || return 1
    wait_for ref/screen.png "$FRAME"
}
finished() { finish_run || { cat "$W/run.log"; return 1; }; }

check "the headless snapshot found the dialog" test "$CW" = 556 -a "$CH" = 440
check "the window opens with the dialog as the headless run draws it" start
check "the view shows green before the click" wait_pixel $((LEFT + 212)) $((TOP + 160)) 'srgb(0,255,0)'
# The view (item 3) shows the image at 1:1 in its centre; green is at 212,160.
xdotool mousemove --window "$WID" $((LEFT + 212)) $((TOP + 160)) click 1
check "a click marks green: the view shows it in the marking colour" \
    wait_pixel $((LEFT + 212)) $((TOP + 160)) 'srgb(192,192,192)'
check "... and red is left alone" test "$(screen_pixel $((LEFT + 190)) $((TOP + 160)))" = 'srgb(255,0,0)'
# OK is item 1 at 408,468,428,544 (top, left, bottom, right).
xdotool mousemove --window "$WID" $((LEFT + 506)) $((TOP + 418)) click 1
check "OK brings the Save dialog" wait_for ref/save.png "$SAVE_BUTTONS"
xdotool key Return
check "Return in the Save dialog finishes the run" finished
check "the file has green as its transparent entry" bash -c "
  giftext -c idx.gif >idx.txt && grep -qF 'Transparent Index: 1' idx.txt && grep -qF '1: c0h c0h c0h' idx.txt"

finish
