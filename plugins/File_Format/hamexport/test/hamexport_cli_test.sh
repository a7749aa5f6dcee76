#!/usr/bin/env bash
# hamexport and iffimage through plughost: scripted HAM exports that
# netpbm's ilbmtoppm decodes like iffimage, their quality, interlacing, the
# size question, and ILBM files opened and saved.
set -u
source "${LG_CLI_LIB:?}"
export PLUGHOST_PLUGINS=$PLUGHOST_MODULES
P=$PLUGHOST
for tool in ilbmtoppm ppmtoilbm "$CONVERT" /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

"$CONVERT" -size 320x200 -seed 5 plasma:fractal -depth 8 pic.png
"$CONVERT" -size 321x200 -seed 6 plasma:fractal -depth 8 odd.png

# Pixels of two images: the high nibbles agree, and the PSNR of the first
# against the source is at least the floor.
compare_ham() { # ours.png peer.ppm source.png floor
    /usr/bin/python3 - "$@" <<'PY'
import sys
import numpy as np
from PIL import Image
ours, peer, src = (np.asarray(Image.open(p).convert("RGB")).astype(int) for p in sys.argv[1:4])
floor = float(sys.argv[4])
assert ours.shape == peer.shape == src.shape, (ours.shape, peer.shape, src.shape)
bad = int(((ours >> 4) != (peer >> 4)).sum())
mse = ((ours - src) ** 2).mean()
psnr = 10 * np.log10(255 ** 2 / mse)
print(f"high nibbles differing: {bad}, PSNR {psnr:.2f} dB")
sys.exit(0 if bad == 0 and psnr >= floor else 1)
PY
}

export_decodes() {
    "$P" export hamexport pic.png --do "file $PWD/out.ham" &&
        ilbmtoppm out.ham >peer.ppm 2>/dev/null &&
        "$P" open out.ham ours.png &&
        compare_ham ours.png peer.ppm pic.png 24
}
check "a 320 x 200 export decodes alike in ilbmtoppm and iffimage" export_decodes

interlaced() {
    "$P" export hamexport pic.png --do "click 9; file $PWD/lace.ham" &&
        [ "$(od -An -tu1 -j34 -N2 lace.ham | tr -s ' ')" = " 20 11" ] &&
        [ "$(od -An -tx1 -j100 -N4 lace.ham | tr -d ' ')" = "00000804" ] &&
        ilbmtoppm lace.ham >/dev/null 2>&1
}
check "click 9 turns interlacing on: 20:11 and 0x804" interlaced

other_size() {
    "$P" export hamexport odd.png --do "ok; file $PWD/odd.ham" &&
        ilbmtoppm odd.ham >odd-peer.ppm 2>/dev/null &&
        "$P" open odd.ham odd-ours.png &&
        compare_ham odd-ours.png odd-peer.ppm odd.png 20
}
check "other sizes go ahead after the question" other_size
check "other sizes stop at the question's Stop" \
    sh -c "! \"$P\" export hamexport odd.png --do 'click 2' && [ ! -e stop.ham ]"

keeps_old() {
    echo "old" >old.ham
    ! "$P" export hamexport pic.png --do "cancel" && [ "$(cat old.ham)" = old ]
}
check "a cancelled put dialog writes nothing" keeps_old

round_trip() { # mode
    "$CONVERT" pic.png -colors 20 +dither idx.png &&
        "$P" save idx.png rt.iff && ilbmtoppm rt.iff >rt.ppm 2>/dev/null && same_pixels rt.ppm idx.png &&
        "$P" open rt.iff rt.png && same_pixels rt.png idx.png
}
check "an image saved as .iff opens in ilbmtoppm and plughost alike" round_trip
check "ppmtoilbm's 24-plane file opens" sh -c \
    "\"$CONVERT\" pic.png pic.ppm && ppmtoilbm -24force pic.ppm > deep.iff 2>/dev/null && \"$P\" open deep.iff deep.png && [ \"\$(\"$COMPARE\" -metric AE pic.png deep.png null: 2>&1)\" = 0 ]"
check "a damaged file is refused with a message" \
    fails_with "damaged" sh -c "head -c 30 rt.iff > cut.iff; \"$P\" open cut.iff x.png"
finish
