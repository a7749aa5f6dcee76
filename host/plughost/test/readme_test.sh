#!/usr/bin/env bash
# Every plughost example of the README, run as written: each line that
# begins with "build/bin/plughost" in an indented block is taken in order,
# its program replaced by the plughost under test, and run in a folder
# holding inputs under the names the README gives them (made here, each by
# a generator of the right kind). A line fails when it exits non-zero or
# neither writes a file nor prints anything. An example that reads a file
# no generator makes fails too, naming it: the README and this list stay
# together. Lines with --interactive or --display (a person at the
# display) run on a private X server, answered through xdotool.
set -u
source "${LG_CLI_LIB:?}"
source "${LG_XVFB_LIB:?}"
P=${PLUGHOST:?}
README=${README:?}
REZC=${REZC:?}
SRC=${LG_SOURCE_DIR:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
export XDG_DATA_HOME=$W/data  # modules' own files (lighting styles), kept out of the home
PY=/usr/bin/python3
command -v tiffinfo >/dev/null || { echo "SKIP: libtiff's tools are not installed"; exit 77; }

# Inputs, each under the name the README uses.
$PY - <<'PYEOF'
import numpy as np
from PIL import Image
# 640 x 400: the flare example places its centre at 412.5, 300.
y, x = np.mgrid[0:400, 0:640]
rgb = np.dstack([x * 255 // 639, y * 255 // 399, ((x // 40 + y // 40) % 2) * 200 + 30]).astype(np.uint8)
Image.fromarray(rgb).save("in.png")
Image.fromarray(rgb).save("in.ppm")
Image.fromarray(rgb).quantize(32).save("wizard.png")
Image.fromarray(((x[:64, :64] * 4 + y[:64, :64] * 2) % 256).astype(np.uint8)).save("map.png")
Image.fromarray((((x[:32, :32] // 4 + y[:32, :32] // 4) % 2) * 255).astype(np.uint8)).save("tex.png")
# 64 x 48 of five palette entries: red, green, blue in columns; the export's
# image view shows green at 212,160.
pal = [255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128, 255, 255, 0]
idx = Image.fromarray(np.array([[0 if c < 22 else 1 if c < 44 else 2 for c in range(64)]] * 48, np.uint8), "P")
idx.putpalette(pal + [0] * (768 - len(pal)))
idx.save("indexed.png")
Image.fromarray(np.dstack([x[:32, :32] * 8, y[:32, :32] * 8, (x[:32, :32] + y[:32, :32]) * 4]).astype(np.uint8)).save("photo.ppm")
Image.fromarray(np.dstack([x[:32, :32] * 8, y[:32, :32] * 8, (x[:32, :32] + y[:32, :32]) * 4]).astype(np.uint8)).save("photo.png")
# A camera's JPEG, stored on its side: EXIF orientation 6.
exif = Image.Exif()
exif[0x0112] = 6
Image.fromarray(rgb[:120, :200]).save("camera.jpg", exif=exif.tobytes())
open("block.bin", "wb").write(bytes((i * 131 ^ (i >> 7)) & 255 for i in range(4000)))
# A path for the paths export: a closed outline of four knots (26-byte
# records, 8.24 fractions of the height and width), the first two smooth.
import struct
f = 1 << 24
outline = struct.pack(">hh22x", 0, 4)
for sel, v, h, dv, dh in [(1, f // 4, f // 4, 0, f // 16), (1, f // 4, 3 * f // 4, f // 8, 0),
                          (2, 3 * f // 4, 3 * f // 4, 0, 0), (2, 3 * f // 4, f // 4, 0, 0)]:
    outline += struct.pack(">h6i", sel, v - dv, h - dh, v, h, v + dv, h + dh)
open("outline.path", "wb").write(outline)
PYEOF
$CONVERT in.png -colors 64 in.gif
$CONVERT in.png -resize 720x360! -units PixelsPerInch -density 72 doc.png
$CONVERT in.png x.sgi
$CONVERT in.png x.pcd
cjpeg -quality 85 in.ppm >in.jpg
$CONVERT in.ppm in.pict
$CONVERT in.ppm -compress none big.tif
# A scan of two pages.
$CONVERT in.png photo.ppm -compress lzw scan.tif
# A file whose resource fork (its companion ._pictures) holds two pictures.
$CONVERT photo.ppm photo.pict
printf "resource 'PICT' 128\n  include \"in.pict\" skip 512\nend\nresource 'PICT' 129\n  include \"photo.pict\" skip 512\nend\n" >pictures.r
touch pictures && "$REZC" --appledouble -o ._pictures pictures.r
printf '%%!PS-Zelto-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 144 72\n%%%%EndComments\n0.2 setgray 10 10 100 50 rectfill\n1 0 0 setrgbcolor 72 36 30 0 360 arc fill\nshowpage\n%%%%EOF\n' >page.eps
{ printf '%%!PS-Zelto-3.0\n%%%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%%%BoundingBox: 0 0 100 100\n%%%%EndComments\n%%%%EndSetup\n'
  cat "$SRC/plugins/Parser/test/peer/body.vf"; } >drawing.vf
printf '%%!PS-Zelto-3.0\n%%%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%%%BoundingBox: 0 0 300 100\n%%%%EndComments\n%%%%EndSetup\n0 g\n0 To 1 0 0 1 10 65 0 Tp TP /_Times-Roman 24 Tf (Text in Times-Roman) Tx TO\n0 To 1 0 0 1 10 30 0 Tp TP /_Helvetica-Bold 18 Tf 2 Tw (and in Helvetica-Bold) Tx TO\n' >text.vf
cp "$SRC/fuzz/corpus/parser/gradients.vf" gradients.vf
mkdir -p photos
cp in.gif photos/a.gif && $CONVERT in.png -resize 50% photos/b.gif && cp wizard.png photos/c.png && cp in.ppm photos/d.ppm
META=$W/.meta
mkdir -p "$META"

# The examples, without their comments.
mapfile -t examples < <(grep -E '^    build/bin/plughost( |$)' "$README" | sed -E 's/^    //; s/[[:space:]]{2,}#.*$//; s/[[:space:]]+$//')
check "the README has examples" test "${#examples[@]}" -gt 20

x_started=0
# Answers an --interactive or --display run on the X server: its windows,
# by what the example runs.
answer_interactive() {
    local line=$1 wid
    case "$line" in
    *"filter Twirl"*)
        wid=$(wait_window '^plughost$') || return 1
        # Return picks the dialog's default button, OK.
        wait_until "Twirl's dialog takes a key" 60 xdotool windowfocus --sync "$wid" key Return
        ;;
    *"acquire epsraster"*)
        wid=$(wait_window '^File Selection$') || return 1
        xdotool windowfocus --sync "$wid" && xdotool type --delay 5 "page.eps" && xdotool key Return
        wid=$(wait_window '^Rasterization Preferences$') || return 1
        xdotool mousemove --window "$wid" 270 222 click 1
        ;;
    *"acquire screengrab"*)
        # The capture window over the whole screen: a drag with button 1,
        # then button 3 inside the rectangle takes it.
        wid=$(wait_class '^Capture$') || return 1
        xdotool mousemove 40 30 mousedown 1 mousemove 120 90 mousemove 200 150 mouseup 1
        wait_until "the capture window at 40,30" 30 bash -c "xdotool getwindowgeometry $wid | grep -q 'Position: 40,30'"
        xdotool mousemove 100 80 click 3
        ;;
    *)
        echo "no answer is known for the interactive example: $line"
        return 1
        ;;
    esac
}

run_example() {
    local line=$1 cmd=${1#build/bin/plughost}
    touch -d '-2 seconds' "$META/stamp"
    if [[ "$line" == *--interactive* || "$line" == *--display* ]]; then
        if ((x_started == 0)); then
            xvfb_require xdotool
            xvfb_start
            x_started=1
        fi
        # The command runs in the background; answered, it must end well.
        run_bg bash -c "timeout 120 \"\$0\" $cmd" "$P"
        answer_interactive "$line" || { cat "$W/run.log"; return 1; }
        finish_run || { cat "$W/run.log"; return 1; }
    else
        # As a shell runs the README's line: its quotes and globs.
        bash -c "\"\$0\" $cmd" "$P" >"$META/out" 2>"$META/err" </dev/null || {
            cat "$META/err"
            # A missing input is the README's fault or this list's.
            grep -qiE "no such file|cannot open" "$META/err" && echo "(no generator makes an input of: $line)"
            return 1
        }
    fi
    # It wrote a file, or told something.
    [ -s "$META/out" ] && return 0
    [ -n "$(find . -path ./.meta -prune -o -newer "$META/stamp" -type f -print -quit)" ] && return 0
    echo "it neither wrote a file nor printed anything"
    return 1
}

for line in "${examples[@]}"; do
    check "README: $line" run_example "$line"
done
finish
