#!/usr/bin/env bash
# 12-bit and lossless JPEG files, read through the host's own decoder,
# against the `jpeg` program of Debian's libjpeg-tools (an independent,
# complete implementation of the JPEG standard) which writes the files and
# decodes them as the oracle. Also lossless files with every predictor and
# point transform, from a small writer of the test's own and decoded by
# `jpeg` too; and damaged or hostile files, which must be refused with a
# message (the build runs under the sanitizers: a crash fails the case).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_FORMAT_PLUGINS:?}
H="/usr/bin/python3 $HERE/jpeg_ext_oracle.py"
export P H

$H sources

# Writes NAME.jpg with `jpeg OPTIONS SRC`, decodes it with `jpeg` and with
# plughost, and compares: the largest difference in 8-bit levels is TOL.
# Tolerances: lossless files must match exactly. 12-bit DCT files differ by
# at most 1 level: the two IDCTs (ours in floats, the peer's in integers)
# round differently in the last bits of a 12-bit sample, which after the
# division by about 16 moves an 8-bit value by at most one. For components
# at half size, `jpeg` widens every column 8k+1 differently from the
# triangle filter it uses elsewhere (djpeg's decoding of an 8-bit 4:2:0
# file from `jpeg` shows the same columns), so those columns are left out
# (skipcol8) and the rest is held to the same tolerance.
peer_case() { # name source tol flags -- jpeg options...
    local name=$1 src=$2 tol=$3 flags=$4
    shift 5
    local ext=${src##*.}
    jpeg "$@" "$src" "$name.jpg" >/dev/null 2>&1 && [ -s "$name.jpg" ] || { echo "jpeg could not write $name"; return 1; }
    jpeg "$name.jpg" "$name-peer.$ext" >/dev/null 2>&1 || { echo "jpeg could not read $name"; return 1; }
    "$P" open "$name.jpg" "$name-ours.$ext" || return 1
    $H compare "$name-ours.$ext" "$name-peer.$ext" "$tol" "$flags"
}
export -f peer_case

while read -r name src tol flags opts; do
    [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
    # shellcheck disable=SC2086
    check "$name: as jpeg decodes it" peer_case "$name" "$src" "$tol" "$flags" -- $opts
done <<'EOF'
# name              source            tol flags    jpeg options
seq-grey-1x1        g12-1x1.pgm       1   -        -q 85
seq-grey-17x9       g12-17x9.pgm      1   -        -q 85
seq-grey-333x67     g12-333x67.pgm    1   -        -q 85
seq-rgb-17x9        c12-17x9.ppm      1   -        -q 90
seq-rgb-333x67      c12-333x67.ppm    1   -        -q 90 -h
seq-420-1x1         c12-1x1.ppm       1   skipcol8 -q 85 -s 1x1,2x2,2x2
seq-420-17x9        c12-17x9.ppm      1   skipcol8 -q 85 -s 1x1,2x2,2x2
seq-420-rst-333x67  c12-333x67.ppm    1   skipcol8 -q 85 -s 1x1,2x2,2x2 -z 3
seq-211-rst-333x67  c12-333x67.ppm    1   skipcol8 -q 75 -s 1x1,2x1,1x2 -z 1
seq-grey-rst-333x67 g12-333x67.pgm    1   -        -q 95 -z 5
prog-grey-1x1       g12-1x1.pgm       1   -        -q 85 -v
prog-grey-333x67    g12-333x67.pgm    1   -        -q 85 -v
prog-rgb-17x9       c12-17x9.ppm      1   -        -q 85 -v
prog-420-333x67     c12-333x67.ppm    1   skipcol8 -q 85 -v -s 1x1,2x2,2x2
prog-420-rst-17x9   c12-17x9.ppm      1   skipcol8 -q 85 -v -s 1x1,2x2,2x2 -z 2
prog-dc-ac-333x67   c12-333x67.ppm    1   -        -q 80 -v -qv
ll-grey-1x1         g12-1x1.pgm       0   -        -p
ll-grey-17x9        g12-17x9.pgm      0   -        -p
ll-grey-333x67      g12-333x67.pgm    0   -        -p
ll-grey-rst-17x9    g12-17x9.pgm      0   -        -p -z 1
ll-grey-rst-333x67  g12-333x67.pgm    0   -        -p -z 3
ll-rgb-1x1          c12-1x1.ppm       0   -        -p -c
ll-rgb-333x67       c12-333x67.ppm    0   -        -p -c
ll-rgb8-17x9        c8-17x9.ppm       0   -        -p -c
ll-rgb8-rst-333x67  c8-333x67.ppm     0   -        -p -c -z 4
ll-grey16-333x67    g16-333x67.pgm    0   -        -p
ll-grey2-17x9       g2-17x9.pgm       0   -        -p
# Arithmetic-coded: the same kinds, -a
aseq-grey-1x1       g12-1x1.pgm       1   -        -q 85 -a
aseq-grey-333x67    g12-333x67.pgm    1   -        -q 85 -a
aseq-rgb-17x9       c12-17x9.ppm      1   -        -q 90 -a
aseq-rgb-333x67     c12-333x67.ppm    1   -        -q 90 -a
aseq-420-rst-333x67 c12-333x67.ppm    1   skipcol8 -q 85 -a -s 1x1,2x2,2x2 -z 3
aseq-211-rst-333x67 c12-333x67.ppm    1   skipcol8 -q 75 -a -s 1x1,2x1,1x2 -z 1
aseq-grey-rst-333x67 g12-333x67.pgm   1   -        -q 95 -a -z 5
aprog-grey-1x1      g12-1x1.pgm       1   -        -q 85 -a -v
aprog-grey-333x67   g12-333x67.pgm    1   -        -q 85 -a -v
aprog-rgb-17x9      c12-17x9.ppm      1   -        -q 85 -a -v
aprog-420-333x67    c12-333x67.ppm    1   skipcol8 -q 85 -a -v -s 1x1,2x2,2x2
aprog-420-rst-17x9  c12-17x9.ppm      1   skipcol8 -q 85 -a -v -s 1x1,2x2,2x2 -z 2
aprog-dc-ac-333x67  c12-333x67.ppm    1   -        -q 80 -a -v -qv
all-grey-1x1        g12-1x1.pgm       0   -        -p -a
all-grey-333x67     g12-333x67.pgm    0   -        -p -a
all-grey-rst-17x9   g12-17x9.pgm      0   -        -p -a -z 1
all-grey-rst-333x67 g12-333x67.pgm    0   -        -p -a -z 3
all-rgb-1x1         c12-1x1.ppm       0   -        -p -a -c
all-rgb-333x67      c12-333x67.ppm    0   -        -p -a -c
all-rgb8-rst-333x67 c8-333x67.ppm     0   -        -p -a -c -z 4
all-rgb-rstline-333x67 c12-333x67.ppm 0 -      -p -a -c -z 333
all-grey16-333x67   g16-333x67.pgm    0   -        -p -a
all-grey2-17x9      g2-17x9.pgm       0   -        -p -a
EOF

# Lossless with components at half size: the full-size one must be the
# source exactly. (`jpeg` decodes that component wrongly in such files: at
# 1 x 1 it gives 2048 for the 0 it was given.) The widened ones are held to
# the peer's triangle filter, as above.
for s in 17x9 333x67; do
    for a in "" a; do
        n=ll$a-420-$s
        check "$n: the full-size component is the source, the others as jpeg widens them" bash -c "
            jpeg -p -c ${a:+-a} -s 1x1,2x2,2x2 c12-$s.ppm $n.jpg >/dev/null 2>&1 &&
            jpeg $n.jpg $n-peer.ppm >/dev/null 2>&1 &&
            \$P open $n.jpg $n-ours.ppm &&
            \$H channel $n-ours.ppm c12-$s.ppm 0 &&
            \$H compare $n-ours.ppm $n-peer.ppm 1 skipcol8,chroma"
    done
done

# Every predictor and point transform, interleaved and one scan a
# component, 2 to 16 bits, Huffman or arithmetic coding (with the default
# conditioning bounds or a DAC segment's): written by the test's writer,
# decoded by jpeg.
# With a point transform the oracle is the source with its low bits
# cleared: `jpeg` starts each line from 2^(P-1) whatever the transform,
# where the standard (and this writer) start from 2^(P-Pt-1), so it
# decodes such files wrongly.
own_case() { # name source predictor pt [flags]
    local name=$1 src=$2 ext=${2##*.}
    $H lossless "$name.jpg" "$src" "$3" "$4" "${5:-}" || return 1
    "$P" open "$name.jpg" "$name-ours.$ext" || return 1
    if [ "$4" != 0 ]; then
        $H truncated "$name-ours.$ext" "$src" "$4"
        return
    fi
    jpeg "$name.jpg" "$name-peer.$ext" >/dev/null 2>&1 || { echo "jpeg could not read $name"; return 1; }
    $H compare "$name-ours.$ext" "$name-peer.$ext" 0
}
export -f own_case
while read -r name src pred pt sep; do
    [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
    check "$name: as jpeg decodes it" own_case "$name" "$src" "$pred" "$pt" "$sep"
done <<'EOF'
# name            source          predictor pt flags
pred1             g12-333x67.pgm  1 0 -
pred2             g12-333x67.pgm  2 0 -
pred3             g12-333x67.pgm  3 0 -
pred5             g12-333x67.pgm  5 0 -
pred6             g12-333x67.pgm  6 0 -
pred7             g12-333x67.pgm  7 0 -
pred1-pt2         g12-333x67.pgm  1 2 -
pred6-pt4         g12-17x9.pgm    6 4 -
pred7-pt1-rgb     c12-17x9.ppm    7 1 -
pred3-rgb-scans   c12-17x9.ppm    3 0 separate
pred5-pt3-16bit   g16-17x9.pgm    5 3 -
pred4-2bit        g2-333x67.pgm   4 0 -
pred2-2bit-pt1    g2-17x9.pgm     2 1 -
apred1            g12-333x67.pgm  1 0 arith
apred2-dac        g12-333x67.pgm  2 0 arith,dac
apred3            g12-17x9.pgm    3 0 arith
apred5            g12-333x67.pgm  5 0 arith
apred6-dac        g12-17x9.pgm    6 0 arith,dac
apred7            g12-333x67.pgm  7 0 arith
apred1-pt2        g12-333x67.pgm  1 2 arith
apred7-pt1-rgb    c12-17x9.ppm    7 1 arith
apred3-rgb-scans  c12-17x9.ppm    3 0 arith,separate
apred5-pt3-16bit  g16-17x9.pgm    5 3 arith,dac
apred6-16bit      g16-17x9.pgm    6 0 arith
apred4-2bit       g2-333x67.pgm   4 0 arith
apred2-2bit-pt1   g2-17x9.pgm     2 1 arith
EOF

# Four components are CMYK, two grey with an extra channel, as stored
# (`jpeg` writes such files' components to raw files of its own, so the
# oracle is the samples the writer was given).
check "lossless with 4 components: CMYK as stored" bash -c "
    \$H multi four.jpg 4 && \$P open four.jpg four.pam && grep -qa 'TUPLTYPE CMYK' four.pam && \$H pam four.pam four.jpg"
check "lossless with 2 components: grey and an extra channel" bash -c "
    \$H multi two.jpg 2 && \$P open two.jpg two.pam && grep -qa 'DEPTH 2' two.pam && \$H pam two.pam two.jpg"

# -v names the decoder; a reduced precision is always said.
jpeg -q 85 g12-17x9.pgm v.jpg >/dev/null 2>&1
check "-v says which decoder read the file, and that 12 bits were reduced" bash -c "
    out=\$(\$P open v.jpg v.pgm -v 2>&1) &&
    grep -qF \"'v.jpg': 12-bit extended sequential JPEG, read through the host's own JPEG decoder\" <<<\"\$out\" &&
    grep -qF \"'v.jpg': 12 bits a sample reduced to 8\" <<<\"\$out\""

# A DAC segment before the scan of a `jpeg` file (written with the default
# conditioning): stating the defaults (DC L 0 U 1, AC Kx 5) changes
# nothing; another Kx changes the AC statistics the data was coded with;
# bounds outside the standard's are refused.
with_dac() { # in out bytes(hex)
    /usr/bin/python3 - "$@" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
body = bytes.fromhex(sys.argv[3])
at = d.index(b'\xff\xda')
open(sys.argv[2], 'wb').write(d[:at] + b'\xff\xcc' + (len(body) + 2).to_bytes(2, 'big') + body + d[at:])
PY
}
with_dac aseq-grey-333x67.jpg dac-default.jpg 00101105
with_dac aseq-grey-333x67.jpg dac-k1.jpg 1001
with_dac aseq-grey-333x67.jpg dac-lu.jpg 0012
with_dac aseq-grey-333x67.jpg dac-k0.jpg 1000
check "a DAC segment with the default conditioning changes nothing" bash -c "
    \$P open dac-default.jpg dac-default.pgm && cmp dac-default.pgm aseq-grey-333x67-ours.pgm"
check "a DAC segment's Kx is used" bash -c "
    ! { \$P open dac-k1.jpg dac-k1.pgm && cmp -s dac-k1.pgm aseq-grey-333x67-ours.pgm; }"
check "a DAC segment with L above U is refused" fails_with "L above U" "$P" open dac-lu.jpg x.pgm
check "a DAC segment with Kx 0 is refused" fails_with "Kx outside 1 to 63" "$P" open dac-k0.jpg x.pgm

# Kinds this decoder does not take stay refused with their kind.
# `jpeg` writes no hierarchical file here: a frame marker made SOF5.
/usr/bin/python3 -c "
import sys
d = bytearray(open('v.jpg', 'rb').read())
d[d.index(b'\xff\xc1') + 1] = 0xC5
open('hier.jpg', 'wb').write(d)"
check "hierarchical files are refused with their kind" fails_with "(12-bit hierarchical JPEG)" "$P" open hier.jpg x.pgm

# Damaged and hostile files: refused with a message, never a picture.
# (Before its frame header a cut file goes to the suite's codec, which
# refuses it with its own words.)
refused() { # file: plughost must fail with a message and no sanitizer report
    local out
    out=$("$P" open "$1" refused.pnm 2>&1) && { echo "read as good: $out"; return 1; }
    grep -qF "'$1'" <<<"$out" || { echo "message was: $out"; return 1; }
    ! grep -q "Sanitizer\|runtime error" <<<"$out"
}
# A changed byte in the entropy-coded data is refused whenever the damage
# shows: a bad code, data running out or left over, a restart marker out
# of place. The data carries no checksum, so a change after which the codes
# fall back into step and the scan still ends on its last byte yields a
# wrong picture no decoder can tell from a good one: such a result must
# still be a whole picture, without a fault, and most changes must be caught.
# Arithmetic-coded data has no invalid code at all: any bytes decode to
# something, so there only the absence of faults is asked (and bytes 0xFF,
# which make markers inside the data, are tried too).
flips() { # file [least refused, default 6]
    local f=$1 least=${2:-6} size caught=0 i at out byte
    size=$(stat -c %s "$f")
    for i in $(seq 1 12); do
        at=$((size * i / 14 + 200))
        byte='\x5a'
        [ "$least" = 0 ] && [ $((i % 2)) = 0 ] && byte='\xff'
        cp "$f" flip.jpg
        printf "$byte" | dd of=flip.jpg bs=1 seek="$at" conv=notrunc 2>/dev/null
        if out=$("$P" open flip.jpg flip.pnm 2>&1); then
            [ -s flip.pnm ] || { echo "byte $at: no picture"; return 1; }
        else
            grep -qF "'flip.jpg'" <<<"$out" || { echo "byte $at: $out"; return 1; }
            caught=$((caught + 1))
        fi
        ! grep -q "Sanitizer\|runtime error" <<<"$out" || { echo "byte $at: $out"; return 1; }
    done
    echo "$caught of 12 refused" >&2
    [ "$caught" -ge "$least" ]
}
export -f refused flips
for name in seq-rgb-333x67 prog-420-333x67 ll-rgb-333x67 seq-420-rst-333x67 ll-grey-rst-333x67 \
    aseq-rgb-333x67 aprog-420-333x67 all-rgb-333x67 aseq-420-rst-333x67 all-grey-rst-333x67; do
    size=$(stat -c %s "$name.jpg")
    for cut in 40 300 $((size / 3)) $((size * 9 / 10)) $((size - 3)); do
        head -c "$cut" "$name.jpg" >"cut-$name-$cut.jpg"
        check "$name cut to $cut bytes is refused" refused "cut-$name-$cut.jpg"
    done
    if [ "${name:0:1}" = a ]; then
        check "$name with bytes changed in its data: a whole picture or a refusal, no fault" flips "$name.jpg" 0
    else
        check "$name with bytes changed in its data: refused where the damage shows" flips "$name.jpg"
    fi
done
# The frame header's height and width (bytes 1-4 of the SOFn body).
set_size() { # in out height width
    /usr/bin/python3 - "$@" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = 2
while not (data[at + 1] in (0xC1, 0xC2, 0xC3)):
    at += 2 + (data[at + 2] << 8 | data[at + 3])
data[at + 5:at + 9] = int(sys.argv[3]).to_bytes(2, 'big') + int(sys.argv[4]).to_bytes(2, 'big')
open(sys.argv[2], 'wb').write(data)
PY
}
set_size ll-grey-17x9.jpg huge-ll.jpg 30000 30000
set_size prog-grey-333x67.jpg huge-prog.jpg 29999 30000
set_size seq-grey-17x9.jpg wide.jpg 9 30001
set_size seq-grey-17x9.jpg dnl.jpg 0 17
check "a 30000 x 30000 lossless frame over a few bytes is refused before its buffers are made" \
    fails_with "too short for a 30000 x 30000 image" "$P" open huge-ll.jpg x.pgm
check "a huge progressive frame over a few bytes is refused before its buffers are made" \
    fails_with "too short for a 30000 x 29999 image" "$P" open huge-prog.jpg x.pgm
check "a side past the host's limit is refused" fails_with "the largest side allowed is 30000" "$P" open wide.jpg x.pgm
check "a height left to a DNL marker is refused" fails_with "DNL" "$P" open dnl.jpg x.pgm
finish
