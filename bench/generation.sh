#!/usr/bin/env bash
# Generation benchmark against the floor: protoc alone, with a plugin that
# only reads the request, with a plugin that replays this plugin's saved
# response, and with this plugin, on one file of 1, 10, 300 and 3000
# services sharing one request, and on 200 files of 2 services.
# Usage: bench/generation.sh [BUILD_DIR] [RUNS]   (default: build, 15)
#        bench/generation.sh --instructions [--only INPUT,...]
#   counts instructions with callgrind instead: the plugin built against the
#   system protobuf and against 36.0 (Release trees build-bench-gen and
#   build-bench-gen-pb36.0), against a floor plugin that parses the request,
#   builds its descriptors and writes the same answer, and through protoc
#   with the null and replay floors; 1, 300 and 3000 services sharing one
#   request, 300 services and 200 files of 2 services with a request each,
#   each with and without cc_generic_services, and the suite's fixtures.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# write_dump FILE: a plugin that saves the request protoc sends to
# $ZEB_SEED_FILE and answers that it supports proto3 optional (protoc
# refuses such files for a plugin that does not say so).
write_dump() {
  printf '#!/bin/sh\ncat > "$ZEB_SEED_FILE"\nprintf "\\020\\001"\n' > "$1"
  chmod +x "$1"
}
if [ "${1:-}" = "--instructions" ]; then
  source "$ROOT/scripts/lib.sh"
  ensure_build_deps
  ensure_packages valgrind
  NEWEST=36.0
  ensure_protobuf "$NEWEST"
  WORK="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  # plugin_tree NAME CMAKE_ARGS...: the plugin and the parse-build-write
  # floor, built Release against one protobuf.
  plugin_tree() {
    local dir="$ROOT/build-bench-gen$1"
    shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS" --target protoc-gen-zeb >/dev/null
    cmake -S "$ROOT/bench/floor" -B "$dir/floor" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir/floor" -j "$JOBS" >/dev/null
  }
  plugin_tree ""
  plugin_tree "-pb$NEWEST" -DCMAKE_PREFIX_PATH="$(prefix_path "$NEWEST")"
  mkdir -p "$WORK/floor"
  cc -O2 -o "$WORK/floor/null_plugin" "$ROOT/bench/floor/null_plugin.c"
  cc -O2 -o "$WORK/floor/replay_plugin" "$ROOT/bench/floor/replay_plugin.c"
  write_dump "$WORK/floor/dump.sh"
  python3 "$ROOT/bench/gen_inputs.py" "$WORK/in"
  SYS="$ROOT/build-bench-gen" PB="$ROOT/build-bench-gen-pb$NEWEST"
  echo "commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown);" \
    "protoc $(protoc --version); $(valgrind --version)"
  python3 "$ROOT/bench/instructions.py" \
    --plugins "$SYSTEM_PROTOBUF=$SYS/predictor/protoc-gen-zeb,$NEWEST=$PB/predictor/protoc-gen-zeb" \
    --floors "$SYSTEM_PROTOBUF=$SYS/floor/parse_build_plugin,$NEWEST=$PB/floor/parse_build_plugin" \
    --schema "$ROOT/predictor/proto" --floor "$WORK/floor" --inputs "$WORK/in" \
    --fixtures "$ROOT/tests/protos" --work "$WORK" --jobs "$JOBS" "${@:2}"
  exit 0
fi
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
write_dump "$WORK/floor/dump.sh"
python3 "$ROOT/bench/gen_inputs.py" "$WORK/in"

echo "protoc: $(protoc --version); plugin: $("$PLUGIN" --version); $(nproc) cores"
python3 "$ROOT/bench/generation.py" --plugin "$PLUGIN" \
  --schema "$ROOT/predictor/proto" --floor "$WORK/floor" --inputs "$WORK/in" \
  --work "$WORK" --runs "$RUNS"
