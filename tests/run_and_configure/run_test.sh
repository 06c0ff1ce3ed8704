#!/usr/bin/env bash
# scripts/run with -I: a proto below an import folder keeps its path below it
# in the output, and its imports from other folders are found.
# Usage: run_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD="$1"
SRC="$2"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT

ZEB_BUILD_DIR="$BUILD" ZEB_OUT_DIR="$OUT" bash "$SRC/scripts/run" \
  -I "$SRC/tests/protos" "$SRC/tests/protos/shapes/p2.proto" >"$OUT/log" 2>&1 \
  || { cat "$OUT/log"; exit 1; }
test -f "$OUT/shapes/p2.pb.h" || { echo "FAIL: no out/shapes/p2.pb.h"; find "$OUT"; exit 1; }
grep -q "NestedService_StubCallMapper" "$OUT/shapes/p2.pb.h"
grep -q "Building protoc-gen-zeb" "$OUT/log"
echo "scripts/run -I: ok"
