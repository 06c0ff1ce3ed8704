#!/usr/bin/env bash
# scripts/run with -I: a proto below an import folder keeps its path below it
# in the output, and its imports from other folders are found; without -I,
# relative paths of protos in folders.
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

# Relative paths as a shell user gives them, with a folder in them or ./,
# each proto's folder its import path.
mkdir -p "$OUT/cwd/sub" "$OUT/rel"
cp "$SRC/examples/echo/echo.proto" "$OUT/cwd/sub/echo.proto"
cp "$SRC/tests/protos/stub/no_items.proto" "$OUT/cwd/my.proto"
(cd "$OUT/cwd" && ZEB_BUILD_DIR="$BUILD" ZEB_OUT_DIR="$OUT/rel" bash "$SRC/scripts/run" \
   sub/echo.proto ./my.proto) >"$OUT/rel.log" 2>&1 || { cat "$OUT/rel.log"; exit 1; }
grep -q "EchoService_StubCallMapper" "$OUT/rel/echo.pb.h" \
  || { cat "$OUT/rel.log"; find "$OUT/rel"; echo "FAIL: no out/echo.pb.h with the plugin's classes"; exit 1; }
test -f "$OUT/rel/my.pb.h" || { find "$OUT/rel"; echo "FAIL: no out/my.pb.h"; exit 1; }
echo "scripts/run sub/echo.proto ./my.proto: ok"
