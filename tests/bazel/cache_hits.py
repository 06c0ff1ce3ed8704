"""Reads the execution log of a build (--execution_log_json_file) and fails
unless every action it ran came from the cache, with at least one compile,
one link and the given number of ZebProtoc actions among them. Prints the
count of each kind. Usage: cache_hits.py LOG ZEBPROTOC_ACTIONS WHAT
"""
import collections
import json
import sys

log, expected, what = sys.argv[1], int(sys.argv[2]), sys.argv[3]
text = open(log).read()
decoder, at, spawns = json.JSONDecoder(), 0, []
while True:
    while at < len(text) and text[at].isspace():
        at += 1
    if at == len(text):
        break
    spawn, at = decoder.raw_decode(text, at)
    spawns.append(spawn)
counts = collections.Counter(s.get("mnemonic") for s in spawns)
missed = [s for s in spawns if not s.get("remoteCacheHit")]
print("%s: %d actions, %d from the cache (%s)" % (
    what, len(spawns), len(spawns) - len(missed),
    ", ".join("%s %d" % item for item in sorted(counts.items()))), file=sys.stderr)
for spawn in missed:
    print("  not from the cache: %s %s" % (spawn.get("mnemonic"), spawn.get("progressMessage")),
          file=sys.stderr)
if counts["ZebProtoc"] != expected:
    print("  expected %d ZebProtoc actions" % expected, file=sys.stderr)
sys.exit(0 if not missed and counts["ZebProtoc"] == expected and counts["CppCompile"]
         and counts["CppLink"] else 1)
