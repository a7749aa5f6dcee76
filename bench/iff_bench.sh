#!/usr/bin/env bash
# Whole-process ILBM decode and encode of 4096 x 4096 pictures at 7 and 24
# planes, and the HAM export of a 2048 x 2048 picture: plughost with
# iffimage and hamexport against netpbm's ilbmtoppm and ppmtoilbm, in the
# same run on the same files.
#
#   bench/iff_bench.sh RELEASE_PLUGHOST [RUNS]
#
# The plug-in folder is the one beside the plughost given (its build's
# plugins/) unless PLUGHOST_PLUGINS says otherwise. Each figure is the best
# of RUNS (default 3) wall-clock and user + system times; the ratios are of
# the CPU times, steadier on a shared machine.
#
# Decode: plughost open X.iff out.ppm      vs  ilbmtoppm X.iff > out.ppm
# Encode: plughost save X.pam out.iff      vs  ppmtoilbm -maxplanes 8 X.ppm (7 planes)
#         plughost save X.ppm out.iff      vs  ppmtoilbm -24force X.ppm (24 planes)
# HAM:    plughost export hamexport X.ppm  vs  ppmtoilbm -hamforce X.ppm
# Both decoders must give the same pixels, and each encoder's file must
# decode (in ilbmtoppm) to the picture.
set -euo pipefail
P=$(readlink -f "${1:?usage: iff_bench.sh RELEASE_PLUGHOST [RUNS]}")
RUNS=${2:-3}
export PLUGHOST_PLUGINS=${PLUGHOST_PLUGINS:-$(dirname "$(dirname "$P")")/plugins}
for tool in ilbmtoppm ppmtoilbm /usr/bin/python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "iff_bench: $tool is missing" >&2; exit 1; }
done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
source "$(dirname "$(readlink -f "$0")")/bench_lib.sh"
cd "$W"

# Pictures: 128 colours in smooth bands with some noise (7 planes), a
# smooth colour field with noise (24 planes and HAM).
/usr/bin/python3 - <<'PY'
import numpy as np
rng = np.random.default_rng(29)
def ppm(name, a):
    h, w, _ = a.shape
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(a.astype(np.uint8).tobytes())
n = 4096
y, x = np.mgrid[0:n, 0:n]
idx = ((x // 24 + (y // 40) * 3 + (rng.random((n, n)) < 0.05) * 7) % 128).astype(np.uint8)
pal = np.stack([(np.arange(128) * 2) % 256, (np.arange(128) * 37) % 256, 255 - np.arange(128)], 1)
ppm("big7.ppm", pal[idx])
field = np.stack([(x * 255) // n, (y * 255) // n, ((x + y) * 127) // n], 2) + rng.integers(0, 12, (n, n, 3))
ppm("big24.ppm", np.clip(field, 0, 255))
m = 2048
ppm("ham.ppm", np.clip(field[::2, ::2][:m, :m], 0, 255))
PY
ppmtoilbm -maxplanes 8 big7.ppm >big7.iff 2>/dev/null
ppmtoilbm -24force big24.ppm >big24.iff 2>/dev/null
[ "$(od -An -tu1 -j28 -N1 big7.iff | tr -d ' ')" = 7 ] || { echo "iff_bench: not a 7-plane file" >&2; exit 1; }
"$P" open big7.iff big7.pam

row() { # name, ours, peer
    local ow oc pw pc
    read -r ow oc <<<"$2"
    read -r pw pc <<<"$3"
    printf '%-14s %8ss %8ss %8ss %8ss %7.2fx\n' "$1" "$ow" "$oc" "$pw" "$pc" "$(echo "$pc / $oc" | bc -l)"
}

d7o=$(best_wall_cpu t "$P" open big7.iff ours7.ppm)
d7p=$(best_wall_cpu t sh -c 'ilbmtoppm big7.iff > peer7.ppm')
cmp -s ours7.ppm peer7.ppm || { echo "iff_bench: the 7-plane decoders disagree" >&2; exit 1; }
d24o=$(best_wall_cpu t "$P" open big24.iff ours24.ppm)
d24p=$(best_wall_cpu t sh -c 'ilbmtoppm big24.iff > peer24.ppm')
cmp -s ours24.ppm peer24.ppm || { echo "iff_bench: the 24-plane decoders disagree" >&2; exit 1; }
e7o=$(best_wall_cpu t "$P" save big7.pam o7.iff)
e7p=$(best_wall_cpu t sh -c 'ppmtoilbm -maxplanes 8 big7.ppm > p7.iff')
ilbmtoppm o7.iff >check.ppm 2>/dev/null && cmp -s check.ppm big7.ppm || { echo "iff_bench: our 7-plane file differs" >&2; exit 1; }
e24o=$(best_wall_cpu t "$P" save big24.ppm o24.iff)
e24p=$(best_wall_cpu t sh -c 'ppmtoilbm -24force big24.ppm > p24.iff')
ilbmtoppm o24.iff >check.ppm 2>/dev/null && cmp -s check.ppm big24.ppm || { echo "iff_bench: our 24-plane file differs" >&2; exit 1; }
hamo=$(best_wall_cpu t sh -c "rm -f o.ham; \"$P\" export hamexport ham.ppm --do \"ok; file $W/o.ham\"")
hamp=$(best_wall_cpu t sh -c 'ppmtoilbm -hamforce ham.ppm > p.ham')
ilbmtoppm o.ham >/dev/null 2>&1 || { echo "iff_bench: our HAM file does not decode" >&2; exit 1; }

printf 'files: 7 planes %d (ppmtoilbm) and %d (plughost) bytes; 24 planes %d and %d\n' \
    "$(stat -c %s p7.iff)" "$(stat -c %s o7.iff)" "$(stat -c %s p24.iff)" "$(stat -c %s o24.iff)"
printf '%-14s %9s %9s %9s %9s %8s\n' "" "ours wall" "ours cpu" "peer wall" "peer cpu" "cpu ratio"
row "decode 7" "$d7o" "$d7p"
row "decode 24" "$d24o" "$d24p"
row "encode 7" "$e7o" "$e7p"
row "encode 24" "$e24o" "$e24p"
row "HAM 2048" "$hamo" "$hamp"
