#!/usr/bin/env bash
# De-Interlace through plughost: the kept field against netpbm's
# pamdeinterlace, duplicated rows against their kept row, the dialog
# scripted (keys, drag, Cancel), the settings kept.
set -u
source "${LG_CLI_LIB:?}"
P=${PLUGHOST:?}
export PLUGHOST_PLUGINS=${PLUGHOST_MODULES:?}
SETTINGS=$XDG_CONFIG_HOME/plughost/settings/De-Interlace.main.settings
record() { local got; got=$(xxd -p "$SETTINGS"); [ "$got" = "$1" ] || { echo "settings $got, not $1"; return 1; }; }
same_ppm() { cmp -s <($CONVERT "$1" -depth 8 rgb:-) <($CONVERT "$2" -depth 8 rgb:-); }

for h in 7 480 481; do
    $CONVERT -seed $h -size 40x$h plasma:fractal -depth 8 in$h.ppm
    for m in duplication interpolation; do
        # Eliminating the odd lines (rows 0, 2, ... counting from 0) keeps
        # what -takeodd takes; the even lines, what -takeeven takes.
        for e in "odd-lines takeodd takeeven" "even-lines takeeven takeodd"; do
            set -- $e
            out=o$h-$1-$m.ppm
            check "height $h, $1, $m" $P filter De-Interlace in$h.ppm $out --set eliminate=$1 --set create=$m
            check "... the kept field is pamdeinterlace -$2's" bash -c \
                "same_ppm() { $(declare -f same_ppm | tail -n +2); }; CONVERT=$CONVERT
                 same_ppm <(pamdeinterlace -$2 in$h.ppm) <(pamdeinterlace -$2 $out)"
            if [ $m = duplication ] && [ $((h % 2)) = 0 ]; then
                check "... the other field repeats it" bash -c \
                    "cmp -s <(pamdeinterlace -$2 $out | $CONVERT - rgb:-) <(pamdeinterlace -$3 $out | $CONVERT - rgb:-)"
            fi
        done
    done
done

# The dialog: both pairs clicked, then the record and the pixels.
check "the dialog: even lines, duplication" $P filter De-Interlace in480.ppm d.ppm --do "click 5; click 6; ok"
check "... stored" record 00050006
check "... the pixels of --set" same_ppm d.ppm o480-even-lines-duplication.ppm
check "Return is OK" $P filter De-Interlace in480.ppm r.ppm --do "click 4; click 7; key return"
check "... stored" record 00040007
check "Enter is OK" $P filter De-Interlace in480.ppm e.ppm --do "click 6; key enter"
check "... stored" record 00040006
for how in "key escape" "key cmd-period" "cancel"; do
    check "$how cancels with result 1, writes nothing, keeps the settings" bash -c "
      out=\$($P filter De-Interlace in480.ppm never.ppm --do 'click 5; $how' 2>&1); status=\$?
      [ \$status -ne 0 ] && [ ! -e never.ppm ] && grep -q 'cancelled' <<<\"\$out\""
    check "... still odd lines, duplication" record 00040006
done
# Where the dialog's frame lies on the screen (below the menu bar).
frame() { $CONVERT "$1" -crop 1024x748+0+20 +repage -format '%@' info:; }
check "a press in the title bar drags the dialog" bash -c "
  $P filter De-Interlace in7.ppm never.ppm --do 'snapshot f0.png screen; drag 150,-8 250,92; snapshot f1.png screen; cancel' 2>/dev/null
  $(declare -f frame); CONVERT=$CONVERT
  read -r w h x y < <(frame f0.png | tr 'x+' '  ')
  [ \"\$(frame f1.png)\" = \"\${w}x\${h}+\$((x + 100))+\$((y + 100))\" ]"
check "--no-dialog runs the stored settings" $P filter De-Interlace in480.ppm n.ppm --no-dialog
check "... odd lines by duplication" same_ppm n.ppm o480-odd-lines-duplication.ppm
check "settings lists both" bash -c "$P settings De-Interlace | grep -q even-lines && $P settings De-Interlace | grep -q interpolation"
check "the about box opens and closes" $P about De-Interlace --do ok

finish
