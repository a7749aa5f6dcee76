#!/usr/bin/env bash
# PhotoCD through plughost on one Xvfb: ImageMagick's packs opened at each
# resolution by a script (RGB held against the relation applied to
# ImageMagick's raw YCC reading, Base against PIL), Ok untouched, Cancel,
# the window manager's close, a script that runs out, a snapshot, a real
# click (--interactive); rotated packs against PIL's turns; 4Base and
# 16Base of a pack extended by the tests' encoder; damaged packs; writing
# refused; the about box.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
ENCODE=${PCD_ENCODER:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
PY=/usr/bin/python3
[ -x "$CONVERT" ] || { echo "skipped: $CONVERT is missing"; exit 77; }
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "skipped: no Xvfb or xdotool"
    exit 77
fi
xvfb_start 1280x1024x24

# A photo-like source, not symmetric under any turn.
$PY - <<'EOF' || exit 1
import numpy as np
from PIL import Image
yy, xx = np.mgrid[0:512, 0:768].astype(float)
r = 128 + 90 * np.sin(xx / 61) * np.cos(yy / 47)
g = 60 + 150 * (xx / 768) ** 1.5
b = 200 - 140 * yy / 512 + 30 * np.sin((xx + yy) / 17)
img = np.stack([r, g, b], axis=2)
img[100:220, 80:300] = [230, 40, 40]
img += np.random.default_rng(5).normal(0, 6, img.shape)
Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).save("src.ppm")
EOF
$CONVERT src.ppm x.pcd

# The relation on YCC planes (luma full size, chroma taken at even rows and
# columns and replicated), as numpy computes it.
cat >relation.py <<'EOF'
import numpy as np
def rgb_of(y, c1, c2):
    """y: h x w; c1, c2: h/2 x w/2."""
    c1 = np.repeat(np.repeat(c1, 2, 0), 2, 1).astype(float)
    c2 = np.repeat(np.repeat(c2, 2, 0), 2, 1).astype(float)
    L = 1.3584 * y
    a, b = 2.2179 * (c1 - 156), 1.8215 * (c2 - 137)
    out = np.stack([L + b, L - 0.194 * a - 0.509 * b, L + a], axis=2)
    return np.clip(np.floor(out + 0.5), 0, 255).astype(np.uint8)
def ppm(p):
    d = open(p, "rb").read()
    parts = d.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][:w * h * 3], np.uint8).reshape(h, w, 3)
def expect(path, want, within):
    """Exits with the reason unless the PPM at `path` is `want` within `within`."""
    import sys
    got = ppm(path)
    if got.shape != want.shape:
        sys.exit(f"{got.shape} where {want.shape} was due")
    d = np.abs(got.astype(int) - want).max()
    if d > within:
        sys.exit(f"differs by {d}")
EOF
# ImageMagick's raw YCC of image N: luma, and chroma at even samples.
for n in 1 2 3; do $CONVERT "x.pcd[$n]" -set colorspace sRGB -depth 8 "raw$n.ppm"; done

opens_as() { # steps, image N (0 to 3); the file's RGB from ImageMagick's raw planes
    rm -f out.ppm
    timeout 120 "$P" open x.pcd out.ppm --display --do "$1" || return 1
    $PY - "$2" <<'EOF'
import sys
import numpy as np
sys.path.insert(0, ".")
from relation import rgb_of, ppm, expect
n = int(sys.argv[1])
raw = ppm(f"raw{max(n, 1)}.ppm").astype(int)
y, c1, c2 = raw[:, :, 0], raw[::2, ::2, 1], raw[::2, ::2, 2]
if n == 0:  # the rounded 2 x 2 means of Base/16
    half = lambda p: (p[0::2, 0::2] + p[1::2, 0::2] + p[0::2, 1::2] + p[1::2, 1::2] + 2) >> 2
    y, c1, c2 = half(y), half(c1), half(c2)
want = rgb_of(y, c1, c2)
expect("out.ppm", want, 1)
EOF
}
check "Ok untouched opens 96 x 64, the means of Base/16" opens_as "click Ok" 0
check "the second toggle opens 192 x 128" opens_as "click 192x128; click Ok" 1
check "the third toggle opens 384 x 256" opens_as "click 384x256; click Ok" 2
check "the fourth toggle opens 768 x 512" opens_as "click 768x512; click Ok" 3
check "a toggle chosen by its name" opens_as 'click "Resolution 3"; click Ok' 3
check "an earlier choice changed" opens_as "click 768x512; click 192x128; click Ok" 1

base_as_pil() {
    rm -f out.ppm
    timeout 120 "$P" open x.pcd out.ppm --display --do "click 768x512; click Ok" || return 1
    $PY - <<'EOF'
import sys
import numpy as np
from PIL import Image
sys.path.insert(0, ".")
from relation import expect
expect("out.ppm", np.asarray(Image.open("x.pcd").convert("RGB")), 3)
EOF
}
check "Base within 3 of PIL's reading" base_as_pil

not_written() { # steps, expected text
    rm -f no.ppm
    fails_with "$2" timeout 120 "$P" open x.pcd no.ppm --display --do "$1" || return 1
    [ ! -e no.ppm ] || { echo "no.ppm was written"; return 1; }
}
check "Cancel writes nothing" not_written "click 768x512; click Cancel" "was cancelled; 'no.ppm' was not written"
check "the window manager's close is Cancel" not_written "close" "was cancelled"
check "a script that runs out stops the run" not_written "idle 1" \
    "the script ended while the module's shell 'PhotoCD' was waiting for input"
snap() {
    rm -f dialog.png
    timeout 120 "$P" open x.pcd out.ppm --display --do "snapshot dialog.png; click Ok" || return 1
    local w h
    read -r w h <<<"$($CONVERT dialog.png -format '%w %h' info:)"
    # Four toggles between the label and the buttons.
    [ "$w" -gt 100 ] && [ "$h" -gt 150 ] || { echo "snapshot of $w x $h"; return 1; }
}
check "the dialog snapshotted" snap

real_click() {
    local wid geo
    rm -f real.ppm
    run_bg timeout 60 "$P" open x.pcd real.ppm --interactive
    wid=$(wait_window '^PhotoCD$') || return 1
    geo=$(xdotool getwindowgeometry --shell "$wid") || return 1
    eval "$geo"
    # The label, then the toggles 28 pixels apart from y = 41; Ok at the
    # bottom left.
    xdotool mousemove --window "$wid" $((WIDTH / 2)) $((41 + 3 * 28)) click 1 || return 1
    xdotool mousemove --window "$wid" 20 $((HEIGHT - 19)) click 1 || return 1
    finish_run || { cat run.log; return 1; }
    [ "$(head -c 15 real.ppm | tr '\n' ' ')" = "P6 768 512 255 " ] || { head -c 15 real.ppm; return 1; }
}
check "--interactive: a real click on the fourth toggle, then Ok" real_click

# ---- Rotated packs: the rotation field (low two bits of byte 0xE02) ----
patch() { # value, output
    $PY - "$1" "$2" <<'EOF'
import sys
d = bytearray(open("x.pcd", "rb").read())
d[0xE02] = (d[0xE02] & ~3) | int(sys.argv[1])
open(sys.argv[2], "wb").write(d)
EOF
}
turned_as_pil() { # rotation value, PIL transpose name
    patch "$1" "rot$1.pcd" || return 1
    rm -f out.ppm
    timeout 120 "$P" open "rot$1.pcd" out.ppm --display --do "click 768x512; click Ok" || return 1
    $PY - "$2" <<'EOF'
import sys
import numpy as np
from PIL import Image
sys.path.insert(0, ".")
from relation import ppm, expect
want = np.asarray(Image.open("x.pcd").convert("RGB").transpose(getattr(Image.Transpose, sys.argv[1])))
expect("out.ppm", want, 3)
EOF
}
check "rotation 1 turns a quarter counter-clockwise" turned_as_pil 1 ROTATE_90
check "rotation 2 turns a half" turned_as_pil 2 ROTATE_180
check "rotation 3 turns a quarter clockwise" turned_as_pil 3 ROTATE_270
im_agrees() { # rotation value: ImageMagick turns the pack the same way
    $CONVERT "rot$1.pcd[3]" im-rot.ppm && $CONVERT x.pcd[3] -rotate "$2" im-turned.ppm && same_pixels im-rot.ppm im-turned.ppm
}
check "ImageMagick turns rotation 1 the same way" im_agrees 1 -90
check "ImageMagick turns rotation 3 the same way" im_agrees 3 90
small_turned() {
    rm -f out.ppm
    timeout 120 "$P" open rot1.pcd out.ppm --display --do "click Ok" &&
        [ "$(head -c 12 out.ppm | tr '\n' ' ')" = "P6 64 96 255" ]
}
check "a turned pack's 96 x 64 image opens as 64 x 96" small_turned

# ---- 4Base and 16Base ----
$PY "$ENCODE" x.pcd big.pcd || exit 1
high_level() { # label, expected planes' suffixes, width, height
    rm -f out.ppm
    timeout 300 "$P" open big.pcd out.ppm --display --do "click $1; click Ok" || return 1
    $PY - "$2" "$3" "$4" <<'EOF'
import sys
import numpy as np
sys.path.insert(0, ".")
from relation import rgb_of, ppm, expect
level, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
y = np.fromfile(f"big.pcd.luma{level}", np.uint8).reshape(h, w).astype(int)
if level == "4":
    # 4Base's chroma: Base's doubled once.
    raw = ppm("raw3.ppm").astype(int)
    def up(p):
        hh, ww = p.shape
        o = np.zeros((2 * hh, 2 * ww), int)
        o[0::2, 0::2] = p
        o[0::2, 1:-1:2] = (p[:, :-1] + p[:, 1:] + 1) >> 1
        o[0::2, -1] = p[:, -1]
        o[1:-1:2, 0::2] = (p[:-1] + p[1:] + 1) >> 1
        o[1:-1:2, 1:-1:2] = (p[:-1, :-1] + p[:-1, 1:] + p[1:, :-1] + p[1:, 1:] + 2) >> 2
        o[1:-1:2, -1] = (p[:-1, -1] + p[1:, -1] + 1) >> 1
        o[-1] = o[-2]
        return o
    c1, c2 = up(raw[::2, ::2, 1]), up(raw[::2, ::2, 2])
else:
    c1 = np.fromfile("big.pcd.c1_16", np.uint8).reshape(h // 2, w // 2).astype(int)
    c2 = np.fromfile("big.pcd.c2_16", np.uint8).reshape(h // 2, w // 2).astype(int)
want = rgb_of(y, c1, c2)
expect("out.ppm", want, 1)
EOF
}
check "4Base opens at 1536 x 1024" high_level 1536x1024 4 1536 1024
check "16Base opens at 3072 x 2048" high_level 3072x2048 16 3072 2048
not_offered() {
    fails_with "has no widget named or labelled" timeout 120 "$P" open x.pcd out.ppm --display --do "click 1536x1024; click Ok"
}
check "a pack of three levels offers no 4Base" not_offered

# ---- Damaged packs and other files ----
head -c 7000000 big.pcd >cut16.pcd
check "a pack cut inside 16Base no longer offers it" fails_with "has no widget named or labelled" timeout 120 "$P" open cut16.pcd o.ppm \
    --display --do "click 3072x2048; click Ok"
flipped() { # a byte of 4Base's coded rows changed: refused or read, never a crash
    $PY - <<'EOF'
d = bytearray(open("big.pcd", "rb").read())
d[389 * 2048 + 5000] ^= 0x5A
open("flip.pcd", "wb").write(d)
EOF
    rm -f out.ppm
    timeout 120 "$P" open flip.pcd out.ppm --display --do "click 1536x1024; click Ok"
    local rc=$?
    [ "$rc" -le 1 ] || { echo "status $rc"; return 1; }
}
check "a byte flipped in the coded rows" flipped
printf 'not a pack\n' >notpcd.pcd
check "a file named .pcd that is not a pack" fails_with "notpcd.pcd" "$P" open notpcd.pcd o.ppm --display
head -c 3000 x.pcd >short.pcd
check "a pack with no complete level" fails_with "short.pcd" "$P" open short.pcd o.ppm --display
check "nothing is written as PhotoCD" fails_with "PhotoCD only reads files; 'w.pcd' was not written" \
    "$P" save src.ppm w.pcd --format PhotoCD --display

# ---- The about box ----
check "the about box answered by OK" timeout 120 "$P" about PhotoCD --display --do "click OK"

finish
