#!/usr/bin/env bash
# Configuring against a protobuf older than 3.12 fails at once, naming the
# oldest supported version; the old protobuf is a stand-in package that only
# says its version. Configuring where no protobuf is found fails naming both
# searches.
# Usage: old_protobuf_test.sh SOURCE_DIR
set -euo pipefail
SRC="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/old/lib/cmake/protobuf"
cat >"$WORK/old/lib/cmake/protobuf/protobuf-config.cmake" <<'CONFIG'
set(protobuf_VERSION 3.11.4)
foreach(lib libprotobuf libprotoc)
  add_library(protobuf::${lib} STATIC IMPORTED)
endforeach()
add_executable(protobuf::protoc IMPORTED)
CONFIG
if cmake -S "$SRC" -B "$WORK/build" -DBUILD_TESTING=OFF \
     -DCMAKE_PREFIX_PATH="$WORK/old" >"$WORK/log" 2>&1; then
  cat "$WORK/log"
  echo "FAIL: configured against protobuf 3.11.4"
  exit 1
fi
grep -q "protobuf 3.11.4 found; protoc-gen-zeb needs protobuf 3.12 or later" \
  <(tr -s ' \n' ' ' <"$WORK/log") || { cat "$WORK/log"; echo "FAIL: no version message"; exit 1; }
echo "protobuf 3.11.4 refused: ok"

# No protobuf at all where the searches look (every search rooted in an
# empty folder, as a cross build's toolchain file roots them in the
# target's): the message names both searches, and what lets a cross build
# find a protobuf on CMAKE_PREFIX_PATH, instead of FindProtobuf's own.
mkdir -p "$WORK/empty"
if cmake -S "$SRC" -B "$WORK/none" -DBUILD_TESTING=OFF -DCMAKE_FIND_ROOT_PATH="$WORK/empty" \
     -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
     -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY >"$WORK/none.log" 2>&1; then
  cat "$WORK/none.log"
  echo "FAIL: configured without any protobuf"
  exit 1
fi
message="$(sed -n '/(message):$/,/^Call Stack\|^-- Configuring incomplete/p' "$WORK/none.log" \
           | sed '1d;$d' | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')"
expected="protoc-gen-zeb needs protobuf 3.12 or later, and found none: neither protobuf's CMake package (protobuf-config.cmake, looked for on CMAKE_PREFIX_PATH; a cross build's toolchain file must let find_package look there, with CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH) nor the FindProtobuf module (protobuf's headers and libraries, as libprotobuf-dev and libprotoc-dev install them). Point CMAKE_PREFIX_PATH at protobuf's prefix."
[ "$message" = "$expected" ] || { cat "$WORK/none.log"; echo "FAIL: the message is: $message"; exit 1; }
echo "no protobuf found: ok"
