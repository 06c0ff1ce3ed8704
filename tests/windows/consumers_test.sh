#!/usr/bin/env bash
# The example's program cross-built for Windows with the MinGW toolchain
# file, generating with the build machine's protoc and plugin, never the
# Windows ones, and run under Wine:
#   installed   examples/echo against the project's Windows build installed
#               into a scratch prefix (its bin/ holds protoc-gen-zeb.exe),
#               the two programs named by ZEB_PROTOC_EXECUTABLE and
#               ZEB_PLUGIN_EXECUTABLE
#   dll         a parent that takes the project with FetchContent, with the
#               two programs found on PATH: the generated code in a DLL of
#               its own (EXPORT_MACRO, dllexport in the DLL, dllimport for
#               its users) and examples/echo's main.cpp in a program linked
#               to it; a standalone program beside it from STANDALONE
#               MESSAGES; the project's plugin is not built for Windows
# Usage: consumers_test.sh SOURCE_DIR WINDOWS_BUILD HOST_PROTOC HOST_PLUGIN
#                          WINDOWS_PREFIX_PATH
#   WINDOWS_BUILD: the project's build for Windows; WINDOWS_PREFIX_PATH:
#   CMAKE_PREFIX_PATH of protobuf for Windows, as DLLs (on WINEPATH) and
#   GoogleTest. WINEPREFIX names the Wine prefix to run in.
set -euo pipefail
SRC="$1"
WINDOWS_BUILD="$2"
HOST_PROTOC="$3"
HOST_PLUGIN="$4"
WINDOWS_PREFIX_PATH="$5"
JOBS="${ZEB_JOBS:-$(nproc)}"
TOOLCHAIN="$SRC/cmake/toolchains/x86_64-w64-mingw32.cmake"
FRAMEWORK="$SRC/tests/doubles/include"
WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# build NAME SOURCE ARGS...: configures and builds NAME for Windows.
build() {
  local name="$1" source="$2"
  shift 2
  cmake -S "$source" -B "$WORK/$name" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE= -DZEB_FRAMEWORK_INCLUDE_DIR="$FRAMEWORK" "$@" \
    >"$WORK/$name.log" 2>&1 || { cat "$WORK/$name.log"; fail "$name: does not configure"; }
  cmake --build "$WORK/$name" -j "$JOBS" >>"$WORK/$name.log" 2>&1 \
    || { tail -40 "$WORK/$name.log"; fail "$name: does not build"; }
}

# check NAME PROGRAM PROTOC PLUGIN: the generating commands run PROTOC and
# PLUGIN; PROGRAM is a Windows program and prints under Wine what the Linux
# build of the example prints.
check() {
  local name="$1" program="$2" rules out
  rules="$(grep -rh --include=build.make -e "--plugin=protoc-gen-zeb=" "$WORK/$name")"
  [ -n "$rules" ] || fail "$name: no command runs the plugin"
  while read -r line; do
    [[ "$line" == *"$3 "* && "$line" == *"--plugin=protoc-gen-zeb=$4 "* ]] \
      || fail "$name: the plugin runs otherwise than with $3 and $4: $line"
  done <<<"$rules"
  x86_64-w64-mingw32-objdump -f "$program" | grep -q "file format pei-x86-64" \
    || fail "$name: $program is no 64-bit Windows program"
  out="$("$WINE" "$program" | tr -d '\r')" || fail "$name: fails under Wine: $out"
  [ "$out" = "sub-calls: 4, skipped: 4, items back: 10, last: item9
done ran
server: 404 Not found service: EchoService" ] || fail "$name: $(basename "$program") prints: $out"
  echo "$name: $(basename "$program") generated with the build machine's programs, runs under Wine"
}

cmake --install "$WINDOWS_BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 \
  || { cat "$WORK/install.log"; fail "installed: the Windows build does not install"; }
x86_64-w64-mingw32-objdump -f "$WORK/prefix/bin/protoc-gen-zeb.exe" | grep -q "pei-x86-64" \
  || fail "installed: no Windows bin/protoc-gen-zeb.exe"
build installed "$SRC/examples/echo" -DCMAKE_PREFIX_PATH="$WORK/prefix;$WINDOWS_PREFIX_PATH" \
  -DZEB_PROTOC_EXECUTABLE="$HOST_PROTOC" -DZEB_PLUGIN_EXECUTABLE="$HOST_PLUGIN"
check installed "$WORK/installed/echo_example.exe" "$HOST_PROTOC" "$HOST_PLUGIN"

# The build machine's programs on PATH, as a user would have them.
mkdir -p "$WORK/bin"
ln -s "$HOST_PROTOC" "$WORK/bin/protoc"
ln -s "$HOST_PLUGIN" "$WORK/bin/protoc-gen-zeb"
mkdir -p "$WORK/parent/protos/demo"
cp "$SRC/examples/echo/main.cpp" "$SRC/examples/echo/echo.proto" "$WORK/parent/"
cp "$SRC/examples/echo/echo.proto" "$WORK/parent/protos/demo/"
sed 's|#include "echo.pb.h"|#include "demo/echo.zeb.pb.h"|' "$SRC/examples/echo/main.cpp" \
  >"$WORK/parent/standalone.cpp"
grep -q '"demo/echo.zeb.pb.h"' "$WORK/parent/standalone.cpp" || fail "dll: main.cpp not adapted"
cat >"$WORK/parent/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
include(FetchContent)
FetchContent_Declare(zeb_codegen SOURCE_DIR ${ZEB_SOURCE})
FetchContent_MakeAvailable(zeb_codegen)
add_library(echo_protos SHARED)
zeb_generate_cpp(TARGET echo_protos PROTOS echo.proto EXPORT_MACRO ECHO_API)
target_compile_definitions(echo_protos PRIVATE "ECHO_API=__declspec(dllexport)"
  INTERFACE "ECHO_API=__declspec(dllimport)")
target_include_directories(echo_protos PUBLIC ${ZEB_FRAMEWORK_INCLUDE_DIR})
add_executable(echo_example main.cpp)
target_link_libraries(echo_example PRIVATE echo_protos)
add_executable(echo_standalone standalone.cpp)
zeb_generate_cpp(TARGET echo_standalone STANDALONE MESSAGES
  PROTOS protos/demo/echo.proto IMPORT_DIRS protos)
target_include_directories(echo_standalone PRIVATE ${ZEB_FRAMEWORK_INCLUDE_DIR})
CMAKE
PATH="$WORK/bin:$PATH" build dll "$WORK/parent" -DZEB_SOURCE="$SRC" \
  -DCMAKE_PREFIX_PATH="$WINDOWS_PREFIX_PATH"
test -f "$WORK/dll/libecho_protos.dll" || fail "dll: no libecho_protos.dll"
check dll "$WORK/dll/echo_example.exe" "$WORK/bin/protoc" "$WORK/bin/protoc-gen-zeb"
check dll "$WORK/dll/echo_standalone.exe" "$WORK/bin/protoc" "$WORK/bin/protoc-gen-zeb"
[ ! -e "$WORK/dll/_deps/zeb_codegen-build/predictor/protoc-gen-zeb.exe" ] \
  || fail "dll: the project's plugin was built for Windows, which nothing runs"
echo "Windows consumers: ok"
