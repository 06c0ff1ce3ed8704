#!/usr/bin/env bash
# Generation benchmark: protoc --cpp_out alone against --cpp_out plus
# --zeb_out, on one file of 10, 300 and 3000 services and on 200 files of 2
# services. Prints wall times (hyperfine), peak memory of protoc and of the
# plugin (GNU time), and the plugin alone on a saved request.
# Usage: bench/generation.sh [BUILD_DIR]   (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
PLUGIN="$BUILD/predictor/protoc-gen-zeb"
SCHEMA="$ROOT/predictor/proto"
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine time >/dev/null; break; }
done

# Outputs go to memory, so that disk speed does not blur the comparison.
WORK="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
python3 "$ROOT/bench/gen_inputs.py" "$WORK/in"

# Runs the plugin under GNU time, recording its peak RSS in $ZEB_PLUGIN_RSS.
cat >"$WORK/plugin_rss.sh" <<WRAP
#!/bin/sh
exec /usr/bin/time -f %M -o "\$ZEB_PLUGIN_RSS" "$PLUGIN" "\$@"
WRAP
chmod +x "$WORK/plugin_rss.sh"
# Saves the request protoc sends, for timing the plugin on its own.
cat >"$WORK/dump.sh" <<'WRAP'
#!/bin/sh
cat > "$ZEB_SEED_FILE"
WRAP
chmod +x "$WORK/dump.sh"

printf '| input | protoc alone (s) | protoc + plugin (s) | ratio | plugin alone (s) | per service, with plugin (ms) | protoc peak RSS (MiB) | protoc peak RSS, with plugin (MiB) | plugin peak RSS (MiB) |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for input in one_10 one_300 one_3000 many_200; do
  dir="$WORK/in/$input"
  protos=$(cd "$dir" && ls *.proto | tr '\n' ' ')
  services=$(cat "$dir"/*.proto | grep -c '^service ')
  runs=10
  [ "$input" = one_3000 ] && runs=3
  alone="rm -rf $WORK/o && mkdir $WORK/o && cd $dir && protoc -I. -I$SCHEMA --cpp_out=$WORK/o $protos"
  with="rm -rf $WORK/o && mkdir $WORK/o && cd $dir && protoc -I. -I$SCHEMA --plugin=protoc-gen-zeb=$PLUGIN --cpp_out=$WORK/o --zeb_out=$WORK/o $protos"
  hyperfine --warmup 1 --runs "$runs" --export-json "$WORK/$input.json" \
    -n alone "$alone" -n with "$with" >/dev/null 2>&1
  t_alone=$(python3 -c "import json;print('%.3f'%json.load(open('$WORK/$input.json'))['results'][0]['mean'])")
  t_with=$(python3 -c "import json;print('%.3f'%json.load(open('$WORK/$input.json'))['results'][1]['mean'])")

  rm -rf "$WORK/o" && mkdir "$WORK/o"
  m_alone=$(cd "$dir" && /usr/bin/time -f %M protoc -I. -I"$SCHEMA" --cpp_out="$WORK/o" $protos 2>&1 >/dev/null | tail -1)
  rm -rf "$WORK/o" && mkdir "$WORK/o"
  m_with=$(cd "$dir" && ZEB_PLUGIN_RSS="$WORK/plugin.rss" /usr/bin/time -f %M protoc -I. -I"$SCHEMA" \
    --plugin=protoc-gen-zeb="$WORK/plugin_rss.sh" --cpp_out="$WORK/o" --zeb_out="$WORK/o" $protos 2>&1 >/dev/null | tail -1)
  m_plugin=$(tail -1 "$WORK/plugin.rss")

  # The plugin alone, on the request protoc sent it (one file's worth).
  first=$(cd "$dir" && ls *.proto | head -1)
  (cd "$dir" && ZEB_SEED_FILE="$WORK/request.bin" protoc -I. -I"$SCHEMA" \
    --plugin=protoc-gen-dump="$WORK/dump.sh" --dump_out="$WORK" "$first" 2>/dev/null)
  hyperfine --warmup 1 --runs "$runs" --export-json "$WORK/plugin.json" \
    "$PLUGIN < $WORK/request.bin > /dev/null" >/dev/null 2>&1
  t_plugin=$(python3 -c "import json;print('%.4f'%json.load(open('$WORK/plugin.json'))['results'][0]['mean'])")
  [ "$input" = many_200 ] && t_plugin="$t_plugin (one file)"

  python3 - "$input" "$t_alone" "$t_with" "$t_plugin" "$services" "$m_alone" "$m_with" "$m_plugin" <<'PY'
import sys
name, alone, with_, plugin, services, m_alone, m_with, m_plugin = sys.argv[1:]
alone, with_ = float(alone), float(with_)
print("| %s | %.3f | %.3f | %.2fx | %s | %.2f | %.0f | %.0f | %.0f |" % (
    name, alone, with_, with_ / alone, plugin, with_ / int(services) * 1000,
    int(m_alone) / 1024, int(m_with) / 1024, int(m_plugin) / 1024))
PY
done
