#!/usr/bin/env bash
# Configuring against a protobuf older than 3.12 fails at once, naming the
# oldest supported version. The old protobuf is a stand-in package that only
# says its version.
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
