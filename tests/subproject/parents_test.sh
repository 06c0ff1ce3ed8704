#!/usr/bin/env bash
# The project taken into parent projects outside the clone, as a CMake user
# takes a dependency without installing it. Each parent builds and runs
# examples/echo's program against the test doubles:
#   folder      FetchContent from a folder, in a parent with include(CTest);
#               then changing a plugin source rebuilds the plugin and
#               generates again, and ZEB_BUILD_TESTS=ON brings the tests in
#   archive     FetchContent of a hashed archive (URL, URL_HASH) after the
#               parent's own find_package(Protobuf): the plugin links the
#               parent's protobuf (its shared libraries)
#   subdir36    add_subdirectory after the parent's find_package(protobuf
#               CONFIG) of protobuf 36.0: the plugin is built against it
#   standalone  zeb_generate_cpp(STANDALONE MESSAGES EXPORT_MACRO) on a
#               protos/ tree: the plugin's own files and protoc's, untouched,
#               in one run, both declared with the macro
# In each, none of the project's tests is configured and nothing of it is
# installed. Everything is built unoptimised, which none of the checks
# depends on; every parent builds the plugin anew.
# Usage: parents_test.sh SOURCE_DIR PROTOBUF36_PREFIX_PATH [PARENT...]
#   PROTOBUF36_PREFIX_PATH: CMAKE_PREFIX_PATH of protobuf 36.0 (and its
#   Abseil), for subdir36; PARENT...: some of the parents (default: all)
set -euo pipefail
SRC="$1"
PROTOBUF36="$2"
shift 2
PARENTS=("$@")
[ ${#PARENTS[@]} -gt 0 ] || PARENTS=(folder archive subdir36 standalone)
JOBS="${ZEB_JOBS:-$(nproc)}"
FRAMEWORK="$SRC/tests/doubles/include"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The sources as a fresh clone has them, without the build folders and
# tools that .gitignore names (the clone itself may have none of git).
ZEB="$WORK/zeb-codegen"
mkdir -p "$ZEB"
tar -C "$SRC" --exclude=./.git --exclude=./.tools --exclude='./build*' \
  --exclude=./dist --exclude=./out --exclude=./Testing -cf - . | tar -xf - -C "$ZEB"

# parent NAME: a parent project folder with the example's program and proto.
parent() {
  mkdir -p "$WORK/$1"
  cp "$SRC/examples/echo/main.cpp" "$SRC/examples/echo/echo.proto" "$WORK/$1/"
  cat >"$WORK/$1/CMakeLists.txt"
}

# build NAME ARGS...: configures and builds the parent NAME into its build/.
build() {
  local name="$1" dir="$WORK/$1"
  shift
  cmake -Werror=dev -S "$dir" -B "$dir/build" -DCMAKE_BUILD_TYPE= \
    -DFRAMEWORK="$FRAMEWORK" "$@" >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; fail "$name: does not configure"; }
  cmake --build "$dir/build" -j "$JOBS" >"$dir/build.log" 2>&1 \
    || { tail -40 "$dir/build.log"; fail "$name: does not build"; }
}

# check NAME PROJECT_BUILD: the program runs as it should, and the parent's
# tree holds the project's plugin, none of its tests and no install rule.
check() {
  local name="$1" build="$WORK/$1/build" out
  out="$("$build/echo_example")" || fail "$name: echo_example failed: $out"
  grep -q "sub-calls: 4, skipped: 4, items back: 10, last: item9" <<<"$out" \
    || fail "$name: the mapper and merger gave: $out"
  grep -q "done ran" <<<"$out" || fail "$name: the server did not call done: $out"
  grep -q "server: 404 Not found service: EchoService" <<<"$out" \
    || fail "$name: the server answered: $out"
  test -x "$2/predictor/protoc-gen-zeb" || fail "$name: no plugin built in $2"
  [ ! -e "$2/tests" ] || fail "$name: the project's tests are configured in $2"
  ! grep -q "Random protos" "$WORK/$name/configure.log" \
    || fail "$name: the project's random protos were written"
  local tests
  tests="$(cd "$build" && ctest -N)"
  grep -q "^Total Tests: 0$" <<<"$tests" || fail "$name: ctest lists: $tests"
  cmake --install "$build" --prefix "$WORK/$name/prefix" >/dev/null
  [ ! -e "$WORK/$name/prefix" ] || [ -z "$(find "$WORK/$name/prefix" ! -type d)" ] \
    || fail "$name: installs $(find "$WORK/$name/prefix" ! -type d)"
  echo "$name: ok"
}

folder() {
  parent folder <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
include(CTest)
include(FetchContent)
FetchContent_Declare(zeb_codegen SOURCE_DIR ${ZEB_SOURCE})
FetchContent_MakeAvailable(zeb_codegen)
add_executable(echo_example main.cpp)
zeb_generate_cpp(TARGET echo_example PROTOS echo.proto)
target_include_directories(echo_example PRIVATE ${FRAMEWORK})
CMAKE
  build folder -DZEB_SOURCE="$ZEB"
  local project="$WORK/folder/build/_deps/zeb_codegen-build"
  check folder "$project"

  local log="$WORK/folder/again.log"
  cmake --build "$WORK/folder/build" -j "$JOBS" >"$log"
  ! grep -q "protoc-gen-zeb: echo.proto" "$log" \
    || fail "folder: generated again with nothing changed"
  sleep 1
  touch "$ZEB/predictor/src/command_line.cpp"
  cmake --build "$WORK/folder/build" -j "$JOBS" >"$log"
  grep -q "Linking CXX executable protoc-gen-zeb" "$log" \
    || { cat "$log"; fail "folder: a changed plugin source did not rebuild the plugin"; }
  grep -q "protoc-gen-zeb: echo.proto" "$log" \
    || { cat "$log"; fail "folder: the rebuilt plugin did not generate again"; }
  echo "folder: a changed plugin source rebuilds the plugin and generates again"

  # Asked for, the tests come (configured only).
  cmake -S "$WORK/folder" -B "$WORK/folder/with-tests" -DZEB_SOURCE="$ZEB" \
    -DFRAMEWORK="$FRAMEWORK" -DZEB_BUILD_TESTS=ON >"$WORK/folder/with-tests.log" 2>&1 \
    || { cat "$WORK/folder/with-tests.log"; fail "folder: does not configure with ZEB_BUILD_TESTS=ON"; }
  local tests
  tests="$(cd "$WORK/folder/with-tests" && ctest -N)"
  grep -q "plugin_below_cxx17_names_the_fix" <<<"$tests" \
    || fail "folder: ZEB_BUILD_TESTS=ON does not bring the project's tests: $tests"
  echo "folder: ZEB_BUILD_TESTS=ON brings the project's tests"
}

archive() {
  local tarball="$WORK/zeb-codegen.tar.gz" sha256
  tar -C "$WORK" -czf "$tarball" zeb-codegen
  sha256="$(sha256sum "$tarball" | cut -d' ' -f1)"
  parent archive <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(Protobuf REQUIRED)
if(POLICY CMP0135)
  cmake_policy(SET CMP0135 NEW)
endif()
include(FetchContent)
FetchContent_Declare(zeb_codegen URL ${ZEB_ARCHIVE} URL_HASH SHA256=${ZEB_SHA256})
FetchContent_MakeAvailable(zeb_codegen)
add_executable(echo_example main.cpp)
zeb_generate_cpp(TARGET echo_example PROTOS echo.proto)
target_include_directories(echo_example PRIVATE ${FRAMEWORK})
CMAKE
  build archive -DZEB_ARCHIVE="$tarball" -DZEB_SHA256="$sha256"
  local project="$WORK/archive/build/_deps/zeb_codegen-build"
  check archive "$project"
  grep -q "protobuf .* (the parent project's)" "$WORK/archive/configure.log" \
    || fail "archive: the project did not take the parent's protobuf"
  ldd "$project/predictor/protoc-gen-zeb" | grep -q "libprotoc\.so" \
    || fail "archive: the plugin does not link the parent's protobuf (shared libprotoc)"
}

subdir36() {
  parent subdir36 <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(protobuf CONFIG REQUIRED)
add_subdirectory(${ZEB_SOURCE} zeb_codegen)
add_executable(echo_example main.cpp)
zeb_generate_cpp(TARGET echo_example PROTOS echo.proto)
target_include_directories(echo_example PRIVATE ${FRAMEWORK})
CMAKE
  build subdir36 -DZEB_SOURCE="$ZEB" -DCMAKE_PREFIX_PATH="$PROTOBUF36"
  local project="$WORK/subdir36/build/zeb_codegen"
  check subdir36 "$project"
  "$project/predictor/protoc-gen-zeb" --version | grep -q "(protobuf 36.0)" \
    || fail "subdir36: the plugin is not built against the parent's protobuf 36.0"
}

standalone() {
  parent standalone <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
add_subdirectory(${ZEB_SOURCE} zeb_codegen)
add_executable(echo_example main.cpp)
zeb_generate_cpp(TARGET echo_example STANDALONE MESSAGES
  PROTOS protos/demo/echo.proto IMPORT_DIRS protos EXPORT_MACRO ECHO_EXPORT)
target_compile_definitions(echo_example PRIVATE
  "ECHO_EXPORT=__attribute__((visibility(\"default\")))")
target_include_directories(echo_example PRIVATE ${FRAMEWORK})
CMAKE
  local dir="$WORK/standalone"
  mkdir -p "$dir/protos/demo"
  mv "$dir/echo.proto" "$dir/protos/demo/"
  sed -i 's|#include "echo.pb.h"|#include "demo/echo.zeb.pb.h"|' "$dir/main.cpp"
  grep -q '"demo/echo.zeb.pb.h"' "$dir/main.cpp" || fail "standalone: main.cpp not adapted"
  build standalone -DZEB_SOURCE="$ZEB"
  check standalone "$dir/build/zeb_codegen"
  local gen="$dir/build/zeb_gen/echo_example/demo"
  grep -q "class PROTOBUF_INTERNAL_EXPORT_demo_2fecho_2eproto EchoService_StubCallMapper " "$gen/echo.zeb.pb.h" \
    || fail "standalone: no classes in the own header"
  test -f "$gen/echo.zeb.pb.cc" || fail "standalone: no echo.zeb.pb.cc"
  ! grep -q "StubCallMapper" "$gen/echo.pb.h" "$gen/echo.pb.cc" \
    || fail "standalone: protoc's files have the plugin's text in them"
  # The export macro reaches protoc's classes, and through protoc's macro
  # of the file the own header's service classes.
  grep -q "^class ECHO_EXPORT EchoRequest " "$gen/echo.pb.h" \
    || fail "standalone: no message class declared with EXPORT_MACRO in protoc's header"
  grep -q "^#define PROTOBUF_INTERNAL_EXPORT_demo_2fecho_2eproto ECHO_EXPORT$" "$gen/echo.pb.h" \
    || fail "standalone: protoc's macro of the file is not EXPORT_MACRO"
  grep -q "^class PROTOBUF_INTERNAL_EXPORT_demo_2fecho_2eproto EchoService " "$gen/echo.zeb.pb.h" \
    || fail "standalone: the own service class does not take protoc's export macro"
}

for name in "${PARENTS[@]}"; do
  case "$name" in
    folder|archive|subdir36|standalone) "$name" ;;
    *) fail "no parent $name (folder, archive, subdir36, standalone)" ;;
  esac
done
echo "parents: ok (${PARENTS[*]})"
