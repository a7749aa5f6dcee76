#!/usr/bin/env bash
# sgiimage through plughost: files of netpbm (pnmtosgi -rle, -verbatim),
# ImageMagick (RLE with alpha, 16-bit verbatim) and PIL opened and compared
# with sgitopnm and PIL; files saved and read back by sgitopnm, ImageMagick
# and PIL, their size the estimate; refusals; the Motif about box under
# Xvfb (scripted click, snapshot, close, a real click, a script that runs
# out).
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
PY=/usr/bin/python3
for tool in pnmtosgi sgitopnm pnmdepth "$CONVERT"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

# Sources: RGB, grey and RGBA of 53 x 41 with runs and noise.
$PY - <<'EOF' || exit 1
import numpy as np
from PIL import Image
yy, xx = np.mgrid[0:41, 0:53]
rgb = np.stack([(xx * 5) % 256, (yy * 6) % 256, (xx * yy) % 256], axis=2).astype(np.uint8)
rgb[np.random.default_rng(3).random((41, 53)) < 0.25] = 17
a = ((xx + 2 * yy) * 3 % 256).astype(np.uint8)
Image.fromarray(rgb).save("rgb.ppm")
Image.fromarray(rgb[:, :, 1]).save("grey.pgm")
Image.fromarray(np.dstack([rgb, a])).save("rgba.png")
Image.fromarray(rgb).save("pil.sgi")
# Five planes: RGB, the alpha, one more channel.
five = np.dstack([rgb, a, (xx * 9 % 256).astype(np.uint8)])
open("five.pam", "wb").write(b"P7\nWIDTH 53\nHEIGHT 41\nDEPTH 5\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + five.tobytes())
EOF

# Same samples in every channel, alpha included (PAM read here, the rest by
# PIL); with a third argument "rgb", the colour channels only.
same() { # a b [rgb]
    $PY - "$@" <<'EOF'
import sys
import numpy as np
from PIL import Image
def px(p):
    data = open(p, "rb").read()
    if data.startswith(b"P7\n"):
        head, _, body = data.partition(b"ENDHDR\n")
        f = dict(l.split(None, 1) for l in head.decode().splitlines()[1:] if " " in l)
        w, h, d = int(f["WIDTH"]), int(f["HEIGHT"]), int(f["DEPTH"])
        return np.frombuffer(body, np.uint8, w * h * d).reshape(h, w, d)
    a = np.asarray(Image.open(p))
    return a[:, :, None] if a.ndim == 2 else a
a, b = px(sys.argv[1]), px(sys.argv[2])
if len(sys.argv) > 3:
    a, b = a[:, :, :3], b[:, :, :3]
if a.shape != b.shape or not np.array_equal(a, b):
    print(f"{sys.argv[1]} and {sys.argv[2]} differ: {a.shape} {b.shape}")
    sys.exit(1)
EOF
}

# ---- Opening files of other writers ----
pnmtosgi -rle rgb.ppm >rgb-rle.sgi 2>/dev/null
pnmtosgi -verbatim rgb.ppm >rgb-verbatim.sgi 2>/dev/null
pnmtosgi -rle grey.pgm >grey-rle.sgi 2>/dev/null
pnmtosgi -verbatim grey.pgm >grey-verbatim.sgi 2>/dev/null
$CONVERT rgba.png -compress RLE rgba-rle.sgi
$CONVERT rgb.ppm -depth 16 -compress None rgb16.sgi
opens_as_sgitopnm() { # file, ext
    rm -f out.$2 peer.$2
    "$P" open "$1" out.$2 && sgitopnm "$1" >peer.$2 2>/dev/null && same out.$2 peer.$2
}
check "pnmtosgi -rle RGB opens as sgitopnm reads it" opens_as_sgitopnm rgb-rle.sgi ppm
check "pnmtosgi -verbatim RGB" opens_as_sgitopnm rgb-verbatim.sgi ppm
check "pnmtosgi -rle grey" opens_as_sgitopnm grey-rle.sgi pgm
check "pnmtosgi -verbatim grey" opens_as_sgitopnm grey-verbatim.sgi pgm
check "PIL's file" opens_as_sgitopnm pil.sgi ppm
sixteen() {
    "$P" open rgb16.sgi out.ppm && sgitopnm rgb16.sgi 2>/dev/null | pnmdepth 255 >peer.ppm && same out.ppm peer.ppm
}
check "ImageMagick's 16-bit verbatim file opens as pnmdepth 255 scales it" sixteen
alpha_kept() {
    "$P" open rgba-rle.sgi out.pam && same out.pam rgba.png
}
check "ImageMagick's RLE RGBA file opens with its alpha" alpha_kept
check "open -v names the module" sh -c "'$P' open -v rgb-rle.sgi out.png | grep -q sgiimage"

# ---- Saving ----
saved_reads_back() { # source, out name, written planes
    rm -f "$2"
    "$P" save "$1" "$2" -v >save.log || return 1
    local size
    size=$(stat -c %s "$2")
    local w h
    read -r w h <<<"$($CONVERT "$1" -format '%w %h' info:)"
    [ "$size" = $((512 + w * h * $3)) ] || { echo "size $size"; return 1; }
    grep -q "estimated $size bytes" save.log || { cat save.log; return 1; }
    # sgitopnm's colour (and alpha), ImageMagick's and PIL's reading.
    sgitopnm "$2" >peer.pnm 2>/dev/null && same "$1" peer.pnm rgb || return 1
    if [ "$3" = 4 ]; then
        sgitopnm -channel 3 "$2" >alpha.pgm 2>/dev/null &&
            $CONVERT "$1" -alpha extract alpha-src.pgm && same alpha.pgm alpha-src.pgm || return 1
    fi
    $CONVERT "$2" im.png && same "$1" im.png || return 1
    same "$1" "$2"
}
check "grey saved and read by sgitopnm, ImageMagick and PIL" saved_reads_back grey.pgm g.sgi 1
check "RGB saved" saved_reads_back rgb.ppm c.sgi 3
check "RGBA saved with its alpha" saved_reads_back rgba.png a.rgba 4
check ".bw is SGI too" saved_reads_back grey.pgm g.bw 1
five_planes() {
    rm -f f.sgi
    "$P" save five.pam f.sgi -v >save.log && grep -q "estimated $((512 + 53 * 41 * 4)) bytes" save.log &&
        [ "$(stat -c %s f.sgi)" = $((512 + 53 * 41 * 4)) ] && same f.sgi rgba.png &&
        $CONVERT f.sgi im.png && same im.png rgba.png &&
        sgitopnm -channel 3 f.sgi >alpha.pgm 2>/dev/null && $CONVERT rgba.png -alpha extract a.pgm && same alpha.pgm a.pgm
}
check "five planes are saved as the first four" five_planes
round_trip() {
    "$P" save rgba.png t.sgi && "$P" open t.sgi t.pam && same t.pam rgba.png
}
check "a saved file opens as it was" round_trip

# ---- Refusals ----
$CONVERT -size 8x8 xc:red -type palette -colors 4 pal.png
printf 'not an image at all\n' >notsgi.sgi
check "an indexed image is written as RGB" bash -c "'$P' save pal.png p.sgi --format sgiimage && '$P' open p.sgi p-back.png && [ \"\$(/usr/bin/compare -metric AE pal.png p-back.png null: 2>&1)\" = 0 ]"
not_opened() { ! "$P" open notsgi.sgi no.png && [ ! -e no.png ]; }
check "a file that is not SGI is not opened" not_opened

# ---- The about box under Xvfb ----
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "skipped: the about box (no Xvfb or xdotool)"
    finish
    exit $?
fi
xvfb_start 1280x1024x24
about() { # steps
    timeout 120 "$P" about sgiimage --do "$1" </dev/null
}
check "the about box answered by OK" about "click OK"
snap() {
    rm -f about.png
    about "snapshot about.png; click OK" || return 1
    local w h
    read -r w h <<<"$($CONVERT about.png -format '%w %h' info:)"
    [ "$w" -gt 200 ] && [ "$h" -gt 80 ] || { echo "snapshot of $w x $h"; return 1; }
}
check "the about box snapshotted" snap
check "the about box ended by the window manager's close" about "close"
check "a script that runs out stops the run" fails_with \
    "the script ended while the module's shell 'About SGI Image' was waiting for input" about "idle 1"
centred() {
    rm -f screen.png
    about "snapshot screen.png screen; click OK" || return 1
    # The box's window lies centred, a third of the free height above it.
    $PY - <<'EOF'
import numpy as np
from PIL import Image
a = np.asarray(Image.open("screen.png").convert("L"))
rows, cols = np.nonzero(a != a[0, 0])
top, bottom, left, right = rows.min(), rows.max() + 1, cols.min(), cols.max() + 1
free_h, free_w = a.shape[0] - (bottom - top), a.shape[1] - (right - left)
assert abs(left - free_w // 2) <= 2 and abs(top - free_h // 3) <= 2, (top, left, free_h, free_w)
EOF
}
check "the about box is centred with a third of the free height above" centred
real_click() {
    local wid
    run_bg timeout 60 "$P" about sgiimage --interactive
    wid=$(wait_window '^About SGI Image$') || return 1
    # OK is the only button: centred at the bottom of the message box.
    local geo
    geo=$(xdotool getwindowgeometry --shell "$wid") || return 1
    eval "$geo"
    xdotool mousemove --window "$wid" $((WIDTH / 2)) $((HEIGHT - 32)) click 1
    finish_run || { cat run.log; return 1; }
}
check "--interactive: a real click on OK" real_click

finish
