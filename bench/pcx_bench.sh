#!/usr/bin/env bash
# Whole-process decode and encode of a 4096 x 4096 8-bit (256-colour) PCX:
# plughost with the PCX module against netpbm's pcxtoppm and ppmtopcx, in
# the same run on the same files.
#
#   bench/pcx_bench.sh RELEASE_PLUGHOST [RUNS]
#
# The plug-in folder is the one beside the plughost given (its build's
# plugins/) unless PLUGHOST_PLUGINS says otherwise. Each figure is the best
# of RUNS (default 5) wall-clock times.
#
# Decode: plughost open big.pcx out.ppm   vs   pcxtoppm big.pcx > out.ppm
# Encode: plughost save big.pam out.pcx --format PCX
#                                         vs   ppmtopcx big.ppm > out.pcx
# Each side starts from its own natural input for an 8-bit file: the
# indexed document (PAM with its palette companion) for plughost, the PPM
# for ppmtopcx (which finds the colour map itself). Both outputs are
# checked to decode to the same pixels.
set -euo pipefail
P=$(readlink -f "${1:?usage: pcx_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-5}
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
CONVERT=/usr/bin/convert
for tool in pcxtoppm ppmtopcx "$CONVERT"; do
    command -v "$tool" >/dev/null || { echo "pcx_bench: $tool is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
cd "$W"

# A photograph-like picture in at most 216 colours: fractal plasma mapped
# to the web palette without dithering.
"$CONVERT" -size 4096x4096 -seed 7 plasma:fractal +dither -remap netscape: -depth 8 big.ppm
ppmtopcx big.ppm >big.pcx 2>/dev/null
"$P" open big.pcx big.pam
[ "$(head -c 4 big.pcx | od -An -tu1 | awk '{print $4}')" = 8 ] || { echo "pcx_bench: not an 8-bit file" >&2; exit 1; }


dec_ours=$(best "$P" open big.pcx ours.ppm)
dec_peer=$(best sh -c 'pcxtoppm big.pcx > peer.ppm')
cmp -s ours.ppm peer.ppm || { echo "pcx_bench: the decoders disagree" >&2; exit 1; }
enc_ours=$(best "$P" save big.pam ours.pcx --format PCX)
enc_peer=$(best sh -c 'ppmtopcx big.ppm > peer.pcx 2>/dev/null')
pcxtoppm ours.pcx >check.ppm
cmp -s check.ppm big.ppm || { echo "pcx_bench: plughost's file decodes to other pixels" >&2; exit 1; }

printf 'file: 4096 x 4096, 8 bits, %d bytes (ppmtopcx), %d bytes (plughost)\n' \
    "$(stat -c %s peer.pcx)" "$(stat -c %s ours.pcx)"
printf '%-8s %12s %12s %8s\n' "" plughost netpbm ratio
printf '%-8s %11ss %11ss %7.2fx\n' decode "$dec_ours" "$dec_peer" "$(echo "$dec_peer / $dec_ours" | bc -l)"
printf '%-8s %11ss %11ss %7.2fx\n' encode "$enc_ours" "$enc_peer" "$(echo "$enc_peer / $enc_ours" | bc -l)"
