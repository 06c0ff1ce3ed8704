#!/usr/bin/env bash
# Generation benchmark against the floor: protoc alone, with a plugin that
# only reads the request, with a plugin that replays this plugin's saved
# response, and with this plugin, on one file of 1, 10, 300 and 3000
# services sharing one request, and on 200 files of 2 services.
# Usage: bench/generation.sh [BUILD_DIR] [RUNS]   (default: build, 15)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
RUNS="${2:-15}"
PLUGIN="$BUILD/predictor/protoc-gen-zeb"
[ -x "$PLUGIN" ] || { echo "no plugin at $PLUGIN: run scripts/run or scripts/test first" >&2; exit 1; }
command -v cc >/dev/null || { echo "needs a C compiler (gcc)" >&2; exit 1; }

# Outputs go to memory, so that disk speed does not blur the comparison.
WORK="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/floor"
cc -O2 -o "$WORK/floor/null_plugin" "$ROOT/bench/floor/null_plugin.c"
cc -O2 -o "$WORK/floor/replay_plugin" "$ROOT/bench/floor/replay_plugin.c"
cp "$ROOT/tests/fuzz/dump_request.sh" "$WORK/floor/dump.sh"
python3 "$ROOT/bench/gen_inputs.py" "$WORK/in"

echo "protoc: $(protoc --version); plugin: $("$PLUGIN" --version); $(nproc) cores"
python3 "$ROOT/bench/generation.py" --plugin "$PLUGIN" \
  --schema "$ROOT/predictor/proto" --floor "$WORK/floor" --inputs "$WORK/in" \
  --work "$WORK" --runs "$RUNS"
