#!/usr/bin/env bash
# Unpacks the Windows release zip into a scratch folder and uses it there,
# under Wine, in a Wine prefix of its own with nothing on WINEPATH: the
# plugin needs no DLL but the system's (none of MinGW's, none of
# protobuf's), answers --version (naming protobuf's release) and --help;
# protoc.exe of PROTOBUF_RELEASE, built for Windows, runs it on the fixtures
# and writes, inserted and standalone, exactly the files that this
# machine's protoc and a Linux build of the same commit write; it takes an
# editions file; examples/echo, cross-built for Windows against the zip's
# CMake package (generating with this machine's protoc and plugin), runs
# under Wine and prints what the Linux build prints.
# Usage: windows_test.sh SOURCE_DIR SOURCE_PLUGIN HOST_PROTOC PROTOBUF_RELEASE
#                        WINDOWS_PREFIX_PATH ZIP
# SOURCE_PLUGIN: the plugin built here from the same sources; HOST_PROTOC:
# this machine's protoc of PROTOBUF_RELEASE; WINDOWS_PREFIX_PATH:
# CMAKE_PREFIX_PATH of PROTOBUF_RELEASE (and its Abseil) built for Windows,
# whose bin/protoc.exe runs the plugin.
set -euo pipefail
SRC="$1"
SOURCE_PLUGIN="$2"
HOST_PROTOC="$3"
PROTOBUF_RELEASE="$4"
WINDOWS_PREFIX_PATH="$5"
ZIP="$6"
JOBS="${ZEB_JOBS:-$(nproc)}"
PROTOS="$SRC/tests/protos"
WORK="$(mktemp -d)"
WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
# Wine's server writes the prefix's registry as it stops: it goes first.
trap '"$(dirname "$WINE")/wineserver" -w; rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A Wine prefix that has never seen MinGW: the plugin must run from the zip
# alone.
export WINEPREFIX="$WORK/wine" WINEDEBUG=-all WINEPATH=
"$WINE" wineboot --init >"$WORK/wineboot.log" 2>&1 || { cat "$WORK/wineboot.log"; fail "no Wine prefix"; }
# Windows programs see this machine's files on drive Z:.
win() { echo "Z:$1"; }
run() { "$WINE" "$@" | tr -d '\r'; }

VERSION="$(basename "$ZIP" | sed -nE 's/^protoc-gen-zeb-([0-9.]+)-win64\.zip$/\1/p')"
[ -n "$VERSION" ] || fail "zip named $ZIP"
python3 -m zipfile -e "$ZIP" "$WORK/zip"
PREFIX="$WORK/zip/protoc-gen-zeb-$VERSION-win64"
[ "$(ls "$WORK/zip")" = "protoc-gen-zeb-$VERSION-win64" ] || fail "the zip's top folder: $(ls "$WORK/zip")"
PLUGIN="$PREFIX/bin/protoc-gen-zeb.exe"
for file in bin/protoc-gen-zeb.exe share/protoc-gen-zeb/proto/zeb_option.proto \
            lib/cmake/ZebCodegen/ZebCodegenConfig.cmake share/doc/protoc-gen-zeb/LICENSE \
            share/doc/protoc-gen-zeb/CHANGELOG.md; do
  test -f "$PREFIX/$file" || fail "zip: no $file"
done
[ ! -e "$PREFIX/include" ] || fail "zip: installs into include/"
[ ! -e "$PREFIX/share/lintian" ] || fail "zip: holds lintian's overrides"
grep -q "^## $VERSION " "$PREFIX/share/doc/protoc-gen-zeb/CHANGELOG.md" \
  || fail "zip: CHANGELOG.md has no entry for $VERSION"

# A 64-bit Windows program that imports no DLL of MinGW's or protobuf's.
x86_64-w64-mingw32-objdump -f "$PLUGIN" | grep -q "file format pei-x86-64" \
  || fail "zip: not a 64-bit Windows program"
imports="$(x86_64-w64-mingw32-objdump -p "$PLUGIN" | sed -n 's/^\tDLL Name: //p')"
[ -n "$imports" ] || fail "zip: no DLL imports listed"
! grep -iE "^lib|zlib|protobuf|protoc" <<<"$imports" \
  || fail "zip: the plugin needs DLLs beside it: $(echo $imports)"
run "$PLUGIN" --version | grep -qx "protoc-gen-zeb $VERSION (protobuf $PROTOBUF_RELEASE)" \
  || fail "zip: --version does not say $VERSION and protobuf $PROTOBUF_RELEASE: $(run "$PLUGIN" --version)"
run "$PLUGIN" --help | grep -q "^Usage: protoc-gen-zeb" || fail "zip: --help does not answer"
echo "zip: a Windows program needing only $(echo $imports), answers under Wine"

# protoc.exe under Wine runs the packaged plugin; this machine's protoc the
# source build. Every fixture whose text does not depend on the protobuf
# the plugin is built against (no ctype fields), in both modes.
FIXTURES=(demo/echo.proto cases/no_generic_services.proto shapes/p3.proto shapes/p2.proto
          other/common.proto runtime/rich.proto cases/two_services.proto)
PROTOC_EXE="${WINDOWS_PREFIX_PATH%%;*}/bin/protoc.exe"
test -f "$PROTOC_EXE" || fail "no $PROTOC_EXE"
for mode in inserted standalone; do
  param=""
  [ "$mode" = inserted ] || param="standalone:"
  mkdir -p "$WORK/$mode/linux" "$WORK/$mode/windows"
  "$HOST_PROTOC" --plugin=protoc-gen-zeb="$SOURCE_PLUGIN" -I"$PROTOS" -I"$SRC/predictor/proto" \
    --cpp_out="$WORK/$mode/linux" --zeb_out="$param$WORK/$mode/linux" "${FIXTURES[@]/#/$PROTOS/}" \
    2>"$WORK/$mode-linux.log" || { cat "$WORK/$mode-linux.log"; fail "$mode: $HOST_PROTOC with the source build"; }
  windows_protos=()
  for proto in "${FIXTURES[@]}"; do windows_protos+=("$(win "$PROTOS/$proto")"); done
  run "$PROTOC_EXE" --plugin=protoc-gen-zeb="$(win "$PLUGIN")" -I"$(win "$PROTOS")" \
    -I"$(win "$SRC/predictor/proto")" --cpp_out="$(win "$WORK/$mode/windows")" \
    --zeb_out="$param$(win "$WORK/$mode/windows")" "${windows_protos[@]}" >"$WORK/$mode.log" 2>&1 \
    || { cat "$WORK/$mode.log"; fail "$mode: protoc.exe with the packaged plugin"; }
  [ -n "$(find "$WORK/$mode/windows" -name '*.pb.h')" ] || fail "$mode: protoc.exe wrote nothing"
  diff -r "$WORK/$mode/linux" "$WORK/$mode/windows" >"$WORK/$mode.diff" \
    || { head -40 "$WORK/$mode.diff"; fail "$mode: protoc.exe and the packaged plugin write other files"; }
done
grep -q "EchoService_StubCallMapper" "$WORK/inserted/windows/demo/echo.pb.h" \
  || fail "inserted: nothing inserted into demo/echo.pb.h"
grep -q "EchoService_StubCallMapper" "$WORK/standalone/windows/demo/echo.zeb.pb.h" \
  || fail "standalone: no demo/echo.zeb.pb.h of the plugin's own"
mkdir -p "$WORK/editions"
run "$PROTOC_EXE" --plugin=protoc-gen-zeb="$(win "$PLUGIN")" -I"$(win "$PROTOS")" \
  -I"$(win "$SRC/predictor/proto")" --cpp_out="$(win "$WORK/editions")" \
  --zeb_out="$(win "$WORK/editions")" "$(win "$PROTOS/editions/echo2023.proto")" \
  >"$WORK/editions.log" 2>&1 || { cat "$WORK/editions.log"; fail "protoc.exe on an editions file"; }
grep -q "EchoService_StubCallMapper" "$WORK/editions/editions/echo2023.pb.h" \
  || fail "nothing inserted for the editions file"
echo "zip: protoc.exe $PROTOBUF_RELEASE with the packaged plugin writes the Linux build's files, both modes"

# The example for Windows against the zip's CMake package and protobuf for
# Windows; this machine's protoc and plugin generate its code.
cmake -S "$SRC/examples/echo" -B "$WORK/echo" \
  -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DCMAKE_PREFIX_PATH="$PREFIX;$WINDOWS_PREFIX_PATH" -DCMAKE_BUILD_TYPE= \
  -DZEB_PROTOC_EXECUTABLE="$HOST_PROTOC" -DZEB_PLUGIN_EXECUTABLE="$SOURCE_PLUGIN" \
  -DZEB_FRAMEWORK_INCLUDE_DIR="$SRC/tests/doubles/include" >"$WORK/echo.log" 2>&1 \
  || { cat "$WORK/echo.log"; fail "the example does not configure for Windows"; }
cmake --build "$WORK/echo" -j "$JOBS" >>"$WORK/echo.log" 2>&1 \
  || { tail -40 "$WORK/echo.log"; fail "the example does not build for Windows"; }
rules="$(grep -rh --include=build.make -e "--plugin=protoc-gen-zeb=" "$WORK/echo")"
[[ "$rules" == *"$HOST_PROTOC "* && "$rules" == *"--plugin=protoc-gen-zeb=$SOURCE_PLUGIN "* ]] \
  || fail "the example generates otherwise than with $HOST_PROTOC and $SOURCE_PLUGIN: $rules"
out="$(run "$WORK/echo/echo_example.exe")" || fail "the example fails under Wine: $out"
expected="sub-calls: 4, skipped: 4, items back: 10, last: item9
done ran
server: 404 Not found service: EchoService"
[ "$out" = "$expected" ] || fail "the example for Windows prints: $out"
echo "zip: examples/echo for Windows prints what the Linux build prints"
echo "windows package: ok"
