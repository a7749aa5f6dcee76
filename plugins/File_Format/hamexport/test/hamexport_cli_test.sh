#!/usr/bin/env bash
# hamexport and iffimage through plughost: scripted HAM exports that
# netpbm's ilbmtoppm decodes like iffimage, their quality, interlacing, the
# size question, and ILBM files opened and saved.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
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

# Exports recorded from the first coder, which went pixel by pixel: the
# files must stay the same byte for byte.
recorded_exports() {
    mkdir -p rec && /usr/bin/python3 "$HERE/ham_inputs.py" rec || return 1
    local name sum bad=0
    while read -r name sum; do
        local script="ok; file $PWD/rec/$name.ham"
        case $name in screen | blocks) script="file $PWD/rec/$name.ham" ;; esac  # screen sizes: no question
        "$P" export hamexport "rec/$name.png" --do "$script" </dev/null >/dev/null 2>&1 || { echo "$name: export failed"; bad=1; continue; }
        [ "$(sha256sum <"rec/$name.ham" | cut -d' ' -f1)" = "$sum" ] || { echo "$name: the file changed"; bad=1; }
    done <<'SUMS'
blocks e1d1372833f56268cc4ce1d5b7df4c8186fca8d4381d4c653af2ec17cb6a3ba1
column 7b0e301ce578733810bacc82093614fd24fd5b38cbe8111aec945fc758dab2c1
field 4d0fad2d28dcad6b4137acb30b97ee3aa9c13ac87e85c3856b17d75d9642cc54
grey 33b821319728effdaacea3f1c2de74e8cc2fac9843c22517fb36fb535698e2dc
indexed edea6b56ced6f0bcf1dc5171efc53dc788ec33180714d43425d74d5e439dea43
noise de0f3061610d9189a541cfe5f737cb32faf83a5c698e887c56c025b7619a021f
row cadd1d6f61f09b06db6f802cb89b1d6b5430e639b3811d843f19a0deeafa4427
screen ad5d7fea44cf23f63bf5ba5bee2615c335663b7ddaf2fdc7c1f8011804bcc8aa
tiny 29318e97c36d8a65422a89b5f8b92dd01dfc349b55d9e1bcbd7b77d0734baed1
SUMS
    return $bad
}
check "exports match the files the first coder wrote" recorded_exports

# A grey document, taller than 64 rows, exports as the same picture in RGB.
grey_like_rgb() {
    "$CONVERT" -size 320x400 gradient:black-white -depth 8 -type Grayscale tall-grey.png &&
        "$CONVERT" tall-grey.png -type TrueColor tall-rgb.png &&
        "$P" export hamexport tall-grey.png --do "file $PWD/tall-grey.ham" &&
        "$P" export hamexport tall-rgb.png --do "file $PWD/tall-rgb.ham" &&
        cmp -s tall-grey.ham tall-rgb.ham
}
check "a tall grey document exports like its RGB copy" grey_like_rgb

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
