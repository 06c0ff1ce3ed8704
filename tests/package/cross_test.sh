#!/usr/bin/env bash
# Consumers cross-built for arm64 with the toolchain file, generating with
# the build machine's plugin (the amd64 package's) and protoc (of the
# protobuf release the arm64 one is), never the target's; each program runs
# under qemu:
#   fetchcontent  examples/echo's program in a parent that takes the project
#                 with FetchContent from SOURCE_DIR, with the two programs
#                 found on PATH; the project's plugin is not built for arm64
#   installed     examples/echo against the arm64 package, with the two
#                 programs named by ZEB_PROTOC_EXECUTABLE and
#                 ZEB_PLUGIN_EXECUTABLE; without them and with neither on
#                 PATH, configuring stops naming both
# Usage: cross_test.sh SOURCE_DIR HOST_PROTOC ARM64_PREFIX_PATH AMD64_TARBALL
#                      ARM64_TARBALL
#   ARM64_PREFIX_PATH: CMAKE_PREFIX_PATH of the arm64 protobuf (and Abseil)
set -euo pipefail
SRC="$1"
HOST_PROTOC="$2"
ARM64_PREFIX_PATH="$3"
AMD64_TARBALL="$4"
ARM64_TARBALL="$5"
JOBS="${ZEB_JOBS:-$(nproc)}"
SYSROOT=/usr/aarch64-linux-gnu
TOOLCHAIN="$SRC/cmake/toolchains/aarch64-linux-gnu.cmake"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$WORK/amd64" "$WORK/arm64"
tar -xzf "$AMD64_TARBALL" -C "$WORK/amd64"
tar -xzf "$ARM64_TARBALL" -C "$WORK/arm64"
HOST_PLUGIN="$(echo "$WORK"/amd64/*/bin/protoc-gen-zeb)"
ARM64_PREFIX="$(echo "$WORK"/arm64/*)"
test -x "$HOST_PLUGIN" || fail "no plugin in $AMD64_TARBALL"
test -x "$ARM64_PREFIX/bin/protoc-gen-zeb" || fail "no plugin in $ARM64_TARBALL"

# build NAME SOURCE ARGS...: configures and builds NAME for arm64, unoptimised.
build() {
  local name="$1" source="$2"
  shift 2
  cmake -S "$source" -B "$WORK/$name" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE= -DZEB_FRAMEWORK_INCLUDE_DIR="$SRC/tests/doubles/include" \
    "$@" >"$WORK/$name.log" 2>&1 \
    || { cat "$WORK/$name.log"; fail "$name: does not configure"; }
  cmake --build "$WORK/$name" -j "$JOBS" >>"$WORK/$name.log" 2>&1 \
    || { tail -40 "$WORK/$name.log"; fail "$name: does not build"; }
}

# check NAME PROTOC PLUGIN: the generating command runs PROTOC and PLUGIN,
# the program is arm64's and runs under qemu.
check() {
  local name="$1" program="$WORK/$1/echo_example" rules out
  rules="$(grep -rh --include=build.make -e "--plugin=protoc-gen-zeb=" "$WORK/$name")"
  [ -n "$rules" ] || fail "$name: no command runs the plugin"
  while read -r line; do
    [[ "$line" == *"$2 "* && "$line" == *"--plugin=protoc-gen-zeb=$3 "* ]] \
      || fail "$name: the plugin runs otherwise than with $2 and $3: $line"
  done <<<"$rules"
  readelf -h "$program" | grep -q "Machine:.*AArch64" || fail "$name: not an AArch64 program"
  out="$(qemu-aarch64 -L "$SYSROOT" "$program")" || fail "$name: failed under qemu: $out"
  grep -q "sub-calls: 4, skipped: 4, items back: 10, last: item9" <<<"$out" \
    || fail "$name: the mapper and merger gave: $out"
  grep -q "done ran" <<<"$out" || fail "$name: the server did not call done: $out"
  grep -q "server: 404 Not found service: EchoService" <<<"$out" \
    || fail "$name: the server answered: $out"
  echo "$name: generated with the build machine's programs, runs under qemu"
}

# The build machine's programs on PATH, as a user would have them.
mkdir -p "$WORK/bin"
ln -s "$HOST_PROTOC" "$WORK/bin/protoc"
ln -s "$HOST_PLUGIN" "$WORK/bin/protoc-gen-zeb"

mkdir -p "$WORK/parent"
cp "$SRC/examples/echo/main.cpp" "$SRC/examples/echo/echo.proto" "$WORK/parent/"
cat >"$WORK/parent/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
include(FetchContent)
FetchContent_Declare(zeb_codegen SOURCE_DIR ${ZEB_SOURCE})
FetchContent_MakeAvailable(zeb_codegen)
add_executable(echo_example main.cpp)
zeb_generate_cpp(TARGET echo_example PROTOS echo.proto)
target_include_directories(echo_example PRIVATE ${ZEB_FRAMEWORK_INCLUDE_DIR})
CMAKE
PATH="$WORK/bin:$PATH" build fetchcontent "$WORK/parent" -DZEB_SOURCE="$SRC" \
  -DCMAKE_PREFIX_PATH="$ARM64_PREFIX_PATH"
check fetchcontent "$WORK/bin/protoc" "$WORK/bin/protoc-gen-zeb"
[ ! -e "$WORK/fetchcontent/_deps/zeb_codegen-build/predictor/protoc-gen-zeb" ] \
  || fail "fetchcontent: the project's plugin was built for arm64, which nothing runs"

build installed "$SRC/examples/echo" -DCMAKE_PREFIX_PATH="$ARM64_PREFIX;$ARM64_PREFIX_PATH" \
  -DZEB_PROTOC_EXECUTABLE="$HOST_PROTOC" -DZEB_PLUGIN_EXECUTABLE="$HOST_PLUGIN"
check installed "$HOST_PROTOC" "$HOST_PLUGIN"

# Neither variable set, and a PATH with the compilers and CMake alone.
mkdir -p "$WORK/bare"
for tool in cmake make aarch64-linux-gnu-gcc aarch64-linux-gnu-g++; do
  ln -s "$(command -v "$tool")" "$WORK/bare/$tool"
done
if PATH="$WORK/bare" cmake -S "$SRC/examples/echo" -B "$WORK/unset" \
     -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_PREFIX_PATH="$ARM64_PREFIX;$ARM64_PREFIX_PATH" \
     >"$WORK/unset.log" 2>&1; then
  fail "unset: configures without the build machine's protoc and plugin"
fi
grep -q "ZEB_PROTOC_EXECUTABLE" "$WORK/unset.log" && grep -q "ZEB_PLUGIN_EXECUTABLE" "$WORK/unset.log" \
  || { cat "$WORK/unset.log"; fail "unset: the error does not name both variables"; }
echo "unset: configuring stops naming ZEB_PROTOC_EXECUTABLE and ZEB_PLUGIN_EXECUTABLE"
echo "cross builds: ok"
