#!/usr/bin/env bash
# Compile cost of the generated code: a translation unit that uses only the
# messages of a marked .proto, and one that uses the server class and the
# call mapper, against protoc's files with the plugin's text inserted, the
# plugin's own files beside protoc's untouched ones, and protoc's files alone.
# Usage: bench/compile.sh [BUILD_DIR] [RUNS]   (default: build, 7)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
RUNS="${2:-7}"
PLUGIN="$BUILD/predictor/protoc-gen-zeb"
[ -x "$PLUGIN" ] || { echo "no plugin at $PLUGIN: run scripts/run or scripts/test first" >&2; exit 1; }
CXX="${CXX:-g++}"

WORK="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
echo "protoc: $(protoc --version); plugin: $("$PLUGIN" --version); $($CXX --version | head -1); $(nproc) cores"
python3 "$ROOT/bench/compile.py" --plugin "$PLUGIN" --cxx "$CXX" \
  --schema "$ROOT/predictor/proto" --proto-root "$ROOT/tests/protos" \
  --proto demo/echo.proto --doubles "$ROOT/tests/doubles/include" \
  --work "$WORK" --runs "$RUNS"
