#!/usr/bin/env bash
# Run-time benchmark: split and merge of a request of 10,000 items at package
# sizes 1, 100 and 10,000, generated code against a reflection splitter and
# the floor. Builds a Release tree in build-bench.
# Usage: bench/runtime.sh [benchmark flags...]   wall time, Google Benchmark
#        bench/runtime.sh --instructions          instruction counts, callgrind
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/lib.sh"
ensure_build_deps
ensure_packages libbenchmark-dev
BUILD_DIR="$ROOT/build-bench"
build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZEB_BUILD_BENCH=ON >/dev/null
BENCH="$BUILD_DIR/bench/runtime_bench"
if [ "${1:-}" != "--instructions" ]; then
  exec "$BENCH" "$@"
fi

ensure_packages valgrind
count() {  # instructions of one --once run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$BENCH" --once "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
setup=$(count setup)
printf '| variant | package size | instructions (millions) |\n|---|---|---|\n'
for variant in generated reflection; do
  for size in 1 100 10000; do
    n=$(count "$variant" "$size")
    printf '| %s | %s | %.1f |\n' "$variant" "$size" "$(awk -v n="$n" -v s="$setup" 'BEGIN { print (n - s) / 1e6 }')"
  done
done
for variant in floor floor_backend; do
  n=$(count "$variant")
  printf '| %s | - | %.1f |\n' "$variant" "$(awk -v n="$n" -v s="$setup" 'BEGIN { print (n - s) / 1e6 }')"
done
