#!/usr/bin/env bash
# Installation: the build installed into a temporary prefix runs with no
# environment set, finding its modules and resources beside itself; a
# module outside the tree is configured with the installed package, built,
# and run by the installed plughost.
set -u
source "${LG_CLI_LIB:?}"
PREFIX=$W/prefix
IP=$PREFIX/bin/plughost
mkdir -p "$W/home"
bare() { env -i HOME="$W/home" PATH=/usr/bin:/bin "$@"; }

$CONVERT -size 64x48 gradient:red-blue \( -size 64x48 pattern:checkerboard \) -compose multiply -composite \
    -depth 8 PNG24:in.png

check "cmake --install into a temporary prefix" "${CMAKE:?}" --install "${BUILD_DIR:?}" --prefix "$PREFIX"
check "the prefix holds the programs, libraries, resources, modules, headers and package" bash -c "
  for f in bin/plughost bin/rezc lib/libridedu.so lib/liblgjpeg.so lib/System.rsrc \
           lib/lumograph/plugins/Twirl.so lib/lumograph/plugins/Twirl.plugin lib/lumograph/plugins/Twirl.rsrc \
           lib/lumograph/plugins/Clouds.so lib/lumograph/plugins/gifformat.so \
           include/lumograph/protocol/SettingsDeclaration.h include/lumograph/ridedu/memory/Memory.h \
           lib/cmake/Lumograph/LumographConfig.cmake lib/cmake/Lumograph/Modules.cmake; do
    [ -e '$PREFIX'/\$f ] || { echo \"missing \$f\"; exit 1; }
  done
  [ ! -e '$PREFIX/lib/lumograph/plugins/Probe.so' ]"
# An empty entry in a library search path is the current directory: a
# library named like a system one in the folder plughost runs in would be
# loaded. None, built or installed.
check "no search path of a program, library or module holds the current directory" bash -c "
  for f in \$(find '$BUILD_DIR/bin' '$BUILD_DIR/lib' '$BUILD_DIR/plugins' '$PREFIX/bin' '$PREFIX/lib' -type f \\( -name '*.so' -o -perm -u+x \\)); do
    p=\$(readelf -d \"\$f\" 2>/dev/null | sed -n 's/.*(R.*PATH).*\\[\\(.*\\)\\]/\\1/p')
    case \":\$p:\" in *::*) [ -n \"\$p\" ] && { echo \"\$f: '\$p'\"; exit 1; } ;; esac
  done"
check "plughost --version" bash -c "[ \"\$(env -i '$IP' --version)\" = 'plughost ${LG_VERSION:?}' ]"
check "the installed plughost lists its modules with no environment set" bash -c "
  $(declare -f bare); W='$W'; bare '$IP' list | grep -q '^Twirl *filter *main'"
check "the installed plughost runs Twirl with no environment set" bare "$IP" filter Twirl in.png twirled.png --set angle=120
check "as the build's plughost does" bash -c "
  env -u PLUGHOST_PLUGINS XDG_CONFIG_HOME='$W/build-config' '$BUILD_DIR/bin/plughost' filter Twirl in.png ref.png --set angle=120 &&
  [ \"\$($COMPARE -metric AE twirled.png ref.png null: 2>&1)\" = 0 ] && [ \"\$($COMPARE -metric AE twirled.png in.png null: 2>&1)\" != 0 ]"
check "the installed rezc runs" bare "$PREFIX/bin/rezc" --help
check "the installed plughost shows a dialog from its resources" bare "$IP" filter Twirl in.png dialog.png --do "type 4 -200; ok"

# A module of our own, outside the tree.
cp -r "${OUTSIDE_MODULE:?}" "$W/outside"
check "an outside module configures with the installed package" bare "$CMAKE" -S "$W/outside" -B "$W/outside/build" \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_COMPILER="${CXX:?}"
check "and builds" bare "$CMAKE" --build "$W/outside/build"
check "its description, resources and module" bash -c "
  [ -e '$W/outside/build/plugins/Fill.so' ] && [ -e '$W/outside/build/plugins/Fill.plugin' ] &&
  [ -e '$W/outside/build/plugins/Fill.rsrc' ]"
check "the installed plughost lists its settings" bash -c "
  $(declare -f bare); W='$W'; bare PLUGHOST_PLUGINS='$W/outside/build/plugins' '$IP' settings Fill |
  grep -q '^  level *128 *128 *0..255'"
check "and runs it with a setting by name" bare PLUGHOST_PLUGINS="$W/outside/build/plugins" \
    "$IP" filter "Grey Fill" in.png filled.png --set level=200
check "which paints every pixel the level" bash -c "
  $CONVERT -size 64x48 xc:'rgb(200,200,200)' -depth 8 PNG24:want.png &&
  [ \"\$($COMPARE -metric AE filled.png want.png null: 2>&1)\" = 0 ]"
finish
