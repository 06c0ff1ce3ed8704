#!/usr/bin/env bash
# The project taken into parent projects outside the clone, as a CMake user
# takes a dependency without installing it. Each parent builds and runs
# examples/echo's program against the test doubles:
#   folder      FetchContent from a folder, in a parent with include(CTest),
#               with Makefiles; then changing a plugin source rebuilds the
#               plugin and generates again, and ZEB_BUILD_TESTS=ON brings the
#               tests in
#   archive     FetchContent of a hashed archive (URL, URL_HASH) after the
#               parent's own find_package(Protobuf): the plugin links the
#               parent's protobuf (its shared libraries)
#   subdir36    add_subdirectory after the parent's find_package(protobuf
#               CONFIG) of protobuf 36.0: the plugin is built against it; a
#               protoc of another release (Debian's) is refused first
#   standalone  zeb_generate_cpp(STANDALONE MESSAGES EXPORT_MACRO) on a
#               protos/ tree, with Ninja: the plugin's own files and
#               protoc's, untouched, in one run, both declared with the macro
#   multi       FetchContent from a folder with Ninja Multi-Config, built
#               Debug, Release, Debug
#   leaks       configured only: the parent's find_package(Protobuf) finds
#               the same before and after the project is added, and after
#               it the same as without it
# folder, standalone and multi also build the tree of two packages below,
# one importing the other, in both modes (tree_inserted, tree_standalone),
# and a second build does nothing, with each generator; touching a proto
# regenerates what imports it and nothing else. With --all, beside them:
#   intree      protobuf 36.0 and its Abseil built in the same tree, from
#               their archives in VENDOR_DIR (FetchContent): a whole
#               protobuf build, left out of CI
#   cross       cross-built for arm64 (the cache's arm64 protobuf 36.0,
#               CROSS_PREFIX_PATH): Debian's protoc, found on PATH, is
#               refused; with protoc 36.0, with each generator, the tree's
#               checks hold and the program runs under qemu
# In each, none of the project's tests is configured and nothing of it is
# installed. Everything is built unoptimised, which none of the checks
# depends on; every parent builds the plugin anew.
# Usage: parents_test.sh SOURCE_DIR PROTOBUF36_PREFIX_PATH [PARENT...]
#   PROTOBUF36_PREFIX_PATH: CMAKE_PREFIX_PATH of protobuf 36.0 (and its
#   Abseil), for subdir36 and cross; PARENT...: some of the parents, or
#   --all (default: all but intree and cross). intree takes VENDOR_DIR,
#   cross CROSS_PREFIX_PATH from the environment.
set -euo pipefail
SRC="$1"
PROTOBUF36="$2"
shift 2
PARENTS=("$@")
DEFAULT=(folder archive subdir36 standalone multi leaks)
[ ${#PARENTS[@]} -gt 0 ] || PARENTS=("${DEFAULT[@]}")
[ "${PARENTS[*]}" != "--all" ] || PARENTS=("${DEFAULT[@]}" intree cross)
JOBS="${ZEB_JOBS:-$(nproc)}"
FRAMEWORK="$SRC/tests/doubles/include"
WORK="$(mktemp -d)"
[ -n "${ZEB_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
CMAKE_VERSION="$(cmake --version | sed -n '1s/^cmake version //p')"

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

# The tree of two packages, one importing the other, both marked, that
# the CMake lines in TREE add to a parent (its folder given as -DTREE).
mkdir -p "$WORK/protos/acme/common/v1" "$WORK/protos/acme/rank/v1"
cat >"$WORK/protos/acme/common/v1/types.proto" <<'PROTO'
syntax = "proto3";
package acme.common.v1;
import "zeb_option.proto";
message Item { string id = 1; }
message Items { repeated Item items = 1 [(zeb.pack_on) = true]; }
service Lookup {
  option (zeb.options).generate_stub = true;
  rpc inference(Items) returns (Items);
  rpc debug(Items) returns (Items);
}
PROTO
cat >"$WORK/protos/acme/rank/v1/rank.proto" <<'PROTO'
syntax = "proto3";
package acme.rank.v1;
import "zeb_option.proto";
import "acme/common/v1/types.proto";
message RankRequest {
  repeated acme.common.v1.Item items = 1 [(zeb.pack_on) = true];
  string user = 2;
}
message RankResponse { repeated acme.common.v1.Item items = 1; }
service Rank {
  option (zeb.options).generate_impl = true;
  option (zeb.options).generate_stub = true;
  rpc inference(RankRequest) returns (RankResponse);
  rpc debug(RankRequest) returns (RankResponse);
}
PROTO
TREE='
set(tree_protos ${TREE}/acme/common/v1/types.proto ${TREE}/acme/rank/v1/rank.proto)
add_library(tree_inserted OBJECT)
zeb_generate_cpp(TARGET tree_inserted PROTOS ${tree_protos} IMPORT_DIRS ${TREE})
add_library(tree_standalone OBJECT)
zeb_generate_cpp(TARGET tree_standalone STANDALONE MESSAGES PROTOS ${tree_protos}
  IMPORT_DIRS ${TREE})
target_include_directories(tree_inserted PRIVATE ${FRAMEWORK})
target_include_directories(tree_standalone PRIVATE ${FRAMEWORK})'

# build NAME ARGS...: configures and builds the parent NAME into its build/.
# BUILD_ARGS, where set, go to the build (--config).
build() {
  local name="$1" dir="$WORK/$1"
  shift
  cmake -Werror=dev -S "$dir" -B "$dir/build" -DCMAKE_BUILD_TYPE= \
    -DFRAMEWORK="$FRAMEWORK" -DTREE="$WORK/protos" "$@" >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; fail "$name: does not configure"; }
  cmake --build "$dir/build" -j "$JOBS" ${BUILD_ARGS:-} >"$dir/build.log" 2>&1 \
    || { tail -40 "$dir/build.log"; fail "$name: does not build"; }
}

# steady NAME [CONFIG]: building NAME again changes nothing: no file
# generated, compiled or linked anew, and for Ninja no work at all.
steady() {
  local name="$1" build="$WORK/$1/build" log="$WORK/$1/again.log" newer
  touch "$WORK/$name/stamp"
  cmake --build "$build" -j "$JOBS" ${BUILD_ARGS:-} ${2:+--config "$2"} ${NINJA:+-- -d explain} >"$log" 2>&1 \
    || { cat "$log"; fail "$name: the second build fails"; }
  newer="$(find "$build" -newer "$WORK/$name/stamp" -type f \( -name '*.o' -o -name '*.pb.*' \
             -o -name protoc-gen-zeb -o -name echo_example -o -name '*.a' \) -print)"
  [ -z "$newer" ] || { cat "$log"; fail "$name${2:+ ($2)}: the second build made $newer"; }
  # (-d explain also names the phony edges of folders, which run nothing.)
  [ -z "${NINJA:-}" ] || grep -qx "ninja: no work to do." "$log" \
    || { cat "$log"; fail "$name${2:+ ($2)}: the second build has work to do"; }
  echo "$name${2:+ ($2)}: built again, nothing to do"
}

# regenerates NAME PROTO EXPECTED [CONFIG]: touching the tree's PROTO
# generates EXPECTED (a sorted list of the protos generated, one for each
# target that has it) and nothing else.
regenerates() {
  local name="$1" log="$WORK/$1/touched.log" generated
  touch "$WORK/protos/$2"
  cmake --build "$WORK/$name/build" -j "$JOBS" ${4:+--config "$4"} >"$log" 2>&1 \
    || { cat "$log"; fail "$name: the build after touching $2 fails"; }
  generated="$(grep -o 'protoc-gen-zeb: [^ ]*\.proto' "$log" | sed 's/^protoc-gen-zeb: //' | sort | xargs)"
  [ "$generated" = "$3" ] \
    || { cat "$log"; fail "$name${4:+ ($4)}: touching $2 generated '$generated', not '$3'"; }
  echo "$name${4:+ ($4)}: touching $2 generates $3"
}

# tree_checks NAME [CONFIG]: steady, and touching each proto of the tree
# regenerates what imports it, then steady again.
tree_checks() {
  local types=acme/common/v1/types.proto rank=acme/rank/v1/rank.proto
  local importers="$types $types $rank $rank"
  # Makefiles read protoc's dependency file from CMake 3.20 on; before, a
  # proto regenerates when it or the plugin changes, not its imports
  # (docs/cmake.md). Debian 11 has CMake 3.18.
  if [ -n "${MAKEFILES:-}" ] && [ "$(printf '%s\n' "$CMAKE_VERSION" 3.20 | sort -V | head -1)" != 3.20 ]; then
    importers="$types $types"
  fi
  steady "$1" ${2:-}
  regenerates "$1" "$types" "$importers" ${2:-}
  regenerates "$1" "$rank" "$rank $rank" ${2:-}
  steady "$1" ${2:-}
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

# refuses_protoc NAME VARIABLE ARGS...: configuring NAME with ARGS stops
# at Debian's protoc (3.21.12, on PATH), run for protobuf 36.0, naming the
# variable it came from and both releases; the message compared whole.
refuses_protoc() {
  local name="$1" variable="$2" dir="$WORK/$1" message
  shift 2
  if cmake -S "$dir" -B "$dir/refused" -DFRAMEWORK="$FRAMEWORK" -DTREE="$WORK/protos" \
       "$@" >"$dir/refused.log" 2>&1; then
    fail "$name: configures with protoc 3.21.12 for protobuf 36.0"
  fi
  message="$(sed -n '/(message):$/,/^Call Stack/p' "$dir/refused.log" | sed '1d;$d' \
             | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')"
  [ "$message" = "zeb_generate_cpp: the protoc it runs, /usr/bin/protoc ($variable), is protoc 3.21.12, and the code it writes builds against protobuf 36.0, which takes the code of its own release only: set ZEB_PROTOC_EXECUTABLE to a protoc 36.0 of the build machine (-DZEB_PROTOC_EXECUTABLE=<path>)" ] \
    || { cat "$dir/refused.log"; fail "$name: protoc 3.21.12 refused otherwise"; }
  echo "$name: protoc 3.21.12 refused for protobuf 36.0"
}

# fetched [LINE]: the CMakeLists.txt of a parent with the example and the
# tree, from the project taken with FetchContent from a folder; LINE before
# it (include(CTest)).
fetched() {
  cat <<CMAKE
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
${1:-}
include(FetchContent)
FetchContent_Declare(zeb_codegen SOURCE_DIR \${ZEB_SOURCE})
FetchContent_MakeAvailable(zeb_codegen)
add_executable(echo_example main.cpp)
zeb_generate_cpp(TARGET echo_example PROTOS echo.proto)
target_include_directories(echo_example PRIVATE \${FRAMEWORK})
$TREE
CMAKE
}

folder() {
  fetched "include(CTest)" | parent folder
  build folder -DZEB_SOURCE="$ZEB"
  local project="$WORK/folder/build/_deps/zeb_codegen-build"
  check folder "$project"
  MAKEFILES=1 tree_checks folder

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
    -DFRAMEWORK="$FRAMEWORK" -DTREE="$WORK/protos" -DZEB_BUILD_TESTS=ON >"$WORK/folder/with-tests.log" 2>&1 \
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
  # A protoc of another release than the protobuf's, named: refused.
  refuses_protoc subdir36 ZEB_PROTOC_EXECUTABLE -DZEB_SOURCE="$ZEB" \
    -DCMAKE_PREFIX_PATH="$PROTOBUF36" -DZEB_PROTOC_EXECUTABLE=/usr/bin/protoc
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
  echo "$TREE" >>"$dir/CMakeLists.txt"
  build standalone -G Ninja -DZEB_SOURCE="$ZEB"
  check standalone "$dir/build/zeb_codegen"
  NINJA=1 tree_checks standalone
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

# runs NAME PROGRAM [RUNNER...]: the example's program gives the example's
# answers.
runs() {
  local name="$1" program="$2" out
  shift 2
  out="$("$@" "$program")" || fail "$name: $program failed: $out"
  grep -q "sub-calls: 4, skipped: 4, items back: 10, last: item9" <<<"$out" \
    && grep -q "done ran" <<<"$out" && grep -q "server: 404 Not found service: EchoService" <<<"$out" \
    || fail "$name: $program gave: $out"
}

multi() {
  fetched | parent multi
  BUILD_ARGS="--config Debug" build multi -G "Ninja Multi-Config" -DZEB_SOURCE="$ZEB" \
    -DCMAKE_CONFIGURATION_TYPES="Debug;Release" -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_CXX_FLAGS_RELEASE=-O0
  local build="$WORK/multi/build" config
  # Release builds the program alone: the switch between configurations is
  # what it checks; the tree's checks are Debug's.
  cmake --build "$build" -j "$JOBS" --config Release --target echo_example \
    >"$WORK/multi/release.log" 2>&1 \
    || { tail -40 "$WORK/multi/release.log"; fail "multi: Release does not build"; }
  for config in Debug Release; do
    runs multi "$build/$config/echo_example"
    test -x "$build/_deps/zeb_codegen-build/predictor/$config/protoc-gen-zeb" \
      || fail "multi: no $config plugin"
  done
  # Debug, Release, then Debug again: nothing to do, and so Release again.
  NINJA=1 steady multi Debug
  NINJA=1 BUILD_ARGS="--target echo_example" steady multi Release
  for config in Debug Release; do
    test -f "$build/zeb_gen/echo_example/$config/echo.pb.h" \
      || fail "multi: nothing generated for $config in zeb_gen/echo_example/$config"
  done
  NINJA=1 tree_checks multi Debug
}

# The parent's own protobuf variables, targets and cache entries, written
# into the build folder's FILE.
DUMP='function(dump file)
  set(text "")
  foreach(var Protobuf_FOUND Protobuf_VERSION Protobuf_LIBRARIES Protobuf_LIBRARY
          Protobuf_PROTOC_LIBRARIES Protobuf_LITE_LIBRARIES Protobuf_INCLUDE_DIRS
          Protobuf_PROTOC_EXECUTABLE Protobuf_USE_STATIC_LIBS)
    string(APPEND text "${var}=${${var}}\n")
  endforeach()
  foreach(target protobuf::libprotobuf protobuf::libprotoc protobuf::protoc)
    foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${target} ${property})
      string(APPEND text "${target} ${property}=${value}\n")
    endforeach()
  endforeach()
  get_property(cache GLOBAL PROPERTY CACHE_VARIABLES)
  list(FILTER cache INCLUDE REGEX "^Protobuf_")
  list(SORT cache)
  foreach(var IN LISTS cache)
    string(APPEND text "cache ${var}=$CACHE{${var}}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/${file} "${text}")
endfunction()'

leaks() {
  local order dir="$WORK/leaks"
  parent leaks <<CMAKE
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
$DUMP
if(ORDER STREQUAL "before")
  find_package(Protobuf REQUIRED)
  dump(first.txt)
endif()
if(NOT ORDER STREQUAL "alone")
  include(FetchContent)
  FetchContent_Declare(zeb_codegen SOURCE_DIR \${ZEB_SOURCE})
  FetchContent_MakeAvailable(zeb_codegen)
endif()
find_package(Protobuf REQUIRED)
dump(protobuf.txt)
CMAKE
  for order in alone before after; do
    # Twice: configured again, the searches find what they found at first.
    for run in 1 2; do
      cmake -S "$dir" -B "$dir/$order" -DORDER=$order -DZEB_SOURCE="$ZEB" \
        >"$dir/$order-$run.log" 2>&1 || { cat "$dir/$order-$run.log"; fail "leaks: $order does not configure"; }
      cp "$dir/$order/protobuf.txt" "$dir/$order-$run.txt"
    done
  done
  grep -q "Protobuf_LIBRARIES=.*libprotobuf\.so" "$dir/alone-1.txt" \
    || fail "leaks: the parent alone finds: $(cat "$dir/alone-1.txt")"
  local same
  for same in before/first.txt before-1.txt before-2.txt after-1.txt after-2.txt alone-2.txt; do
    diff -u "$dir/alone-1.txt" "$dir/$same" \
      || fail "leaks: the parent's protobuf differs in $same from the parent's alone"
  done
  # The project's own search still prefers the static libraries.
  grep -q "protobuf 3.21.12, static: ON" "$dir/after-1.log" && grep -q "protobuf 3.21.12, static: ON" "$dir/after-2.log" \
    || fail "leaks: the project's protobuf is not the static one: $(grep 'static:' "$dir"/after-*.log)"
  echo "leaks: the parent finds the same protobuf before and after the project, and without it"
}

intree() {
  local vendor="${VENDOR_DIR:?VENDOR_DIR: the folder of the protobuf archive}" absl_sum protobuf_sum
  [ -f "$vendor/README.md" ] || fail "intree: no $vendor/README.md with the archives' checksums"
  absl_sum="$(grep -F '`abseil-cpp-20250512.1.tar.gz`' "$vendor/README.md" | grep -oE '[0-9a-f]{64}')"
  protobuf_sum="$(grep -F '`protobuf-36.0.tar.gz`' "$vendor/README.md" | grep -oE '[0-9a-f]{64}')"
  parent intree <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 17)
if(POLICY CMP0135)
  cmake_policy(SET CMP0135 NEW)
endif()
include(FetchContent)
FetchContent_Declare(absl URL ${VENDOR}/abseil-cpp-20250512.1.tar.gz
  URL_HASH SHA256=${ABSL_SHA256})
FetchContent_Declare(protobuf URL ${VENDOR}/protobuf-36.0.tar.gz
  URL_HASH SHA256=${PROTOBUF_SHA256})
set(ABSL_PROPAGATE_CXX_STD ON)
set(ABSL_ENABLE_INSTALL OFF)
set(protobuf_INSTALL OFF)
set(protobuf_BUILD_TESTS OFF)
set(protobuf_LOCAL_DEPENDENCIES_ONLY ON)
set(protobuf_WITH_ZLIB OFF)
FetchContent_MakeAvailable(absl protobuf)
FetchContent_Declare(zeb_codegen SOURCE_DIR ${ZEB_SOURCE})
FetchContent_MakeAvailable(zeb_codegen)
add_executable(echo_example main.cpp)
zeb_generate_cpp(TARGET echo_example PROTOS echo.proto)
target_include_directories(echo_example PRIVATE ${FRAMEWORK})
CMAKE
  BUILD_ARGS="--target echo_example" build intree -G Ninja -DZEB_SOURCE="$ZEB" \
    -DVENDOR="$vendor" -DABSL_SHA256="$absl_sum" -DPROTOBUF_SHA256="$protobuf_sum"
  local build="$WORK/intree/build"
  grep -q "protobuf 36.0 (the parent project's)" "$WORK/intree/configure.log" \
    || { cat "$WORK/intree/configure.log"; fail "intree: the project did not take the tree's protobuf 36.0"; }
  runs intree "$build/echo_example"
  "$build/_deps/zeb_codegen-build/predictor/protoc-gen-zeb" --version | grep -q "(protobuf 36.0)" \
    || fail "intree: the plugin is not built against the tree's protobuf 36.0"
  grep -q -- "_deps/protobuf-build/protoc --plugin=protoc-gen-zeb=" "$build/build.ninja" \
    || fail "intree: the example is not generated with the tree's protoc"
  NINJA=1 BUILD_ARGS="--target echo_example" steady intree
  echo "intree: ok"
}

cross() {
  local arm64="${CROSS_PREFIX_PATH:?CROSS_PREFIX_PATH: the prefix path of the arm64 protobuf 36.0}"
  local plugin="$WORK/subdir36/build/zeb_codegen/predictor/protoc-gen-zeb"
  [ -x "$plugin" ] || subdir36
  local protoc="${PROTOBUF36%%;*}/bin/protoc"
  fetched | parent cross
  local args=(-DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/toolchains/aarch64-linux-gnu.cmake"
              -DZEB_SOURCE="$ZEB" -DCMAKE_PREFIX_PATH="$arm64" -DZEB_PLUGIN_EXECUTABLE="$plugin")
  # Debian's protoc, first on PATH: found, and refused.
  PATH="/usr/bin:$PATH" refuses_protoc cross ZEB_PROTOC_EXECUTABLE -G Ninja "${args[@]}"
  # With each generator: the program, then the tree's checks (Debug's with
  # Ninja Multi-Config).
  local generator name config ninja makefiles
  for generator in Ninja "Unix Makefiles" "Ninja Multi-Config"; do
    name="cross-${generator// /-}" config="" ninja=1 makefiles=""
    case "$generator" in
      "Unix Makefiles") ninja="" makefiles=1 ;;
      "Ninja Multi-Config") config=Debug ;;
    esac
    fetched | parent "$name"
    BUILD_ARGS="${config:+--config $config}" build "$name" -G "$generator" "${args[@]}" \
      -DZEB_PROTOC_EXECUTABLE="$protoc"
    local program="$WORK/$name/build/${config:+$config/}echo_example"
    readelf -h "$program" | grep -q "Machine:.*AArch64" || fail "$name: not an AArch64 program"
    runs "$name" "$program" qemu-aarch64 -L /usr/aarch64-linux-gnu
    NINJA="$ninja" MAKEFILES="$makefiles" tree_checks "$name" $config
  done
  echo "cross: ok"
}

for name in "${PARENTS[@]}"; do
  case "$name" in
    folder|archive|subdir36|standalone|multi|leaks|intree|cross)
      began=$(date +%s)
      "$name"
      echo "$name: $(( $(date +%s) - began ))s" ;;
    *) fail "no parent $name (folder, archive, subdir36, standalone, multi, leaks, intree, cross, or --all)" ;;
  esac
done
echo "parents: ok (${PARENTS[*]})"
