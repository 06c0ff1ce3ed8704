"""Checks the rule's actions in `bazel aquery --include_aspects
--output=jsonproto 'deps(//...)'` on stdin, and prints one line per
proto_library and flavour with its ZebProtoc actions and the compilations of
its files. Fails unless
  - every ZebProtoc action belongs to a proto_library through one of the
    rule's aspects, and each .proto has one per flavour, however many
    zeb_cc_proto_library targets name it;
  - no ZebProtoc command line holds an absolute path;
  - a standalone action runs --zeb_out=standalone: and writes messages'
    headers (--cpp_out) only into the aspect's _zeb_messages/ folder, an
    inserted one runs --cpp_out and then --zeb_out into the same folder;
  - each file the plugin writes, and each .pb.cc, is compiled once in each
    configuration (once as position-independent code, once not).
Usage: zeb_actions.py
"""
import collections
import json
import sys

graph = json.load(sys.stdin)
targets = {t["id"]: t for t in graph["targets"]}
rule_classes = {r["id"]: r["name"] for r in graph.get("ruleClasses", [])}
aspects = {a["id"]: a["name"] for a in graph.get("aspectDescriptors", [])}
FLAVOURS = {
    "@zeb_codegen//bazel:defs.bzl%_zeb_standalone_aspect": "standalone",
    "@zeb_codegen//bazel:defs.bzl%_zeb_inserted_aspect": "inserted",
}
errors = []


def import_path(path):
    """The path below the root a generated or .proto file lives under."""
    for marker in ("/_zeb/", "/_zeb_messages/", "/_virtual_imports/"):
        if marker in path:
            return path.split(marker, 1)[1].split("/", 1)[1]
    if "/bin/" in path:
        path = path.split("/bin/", 1)[1]
    if path.startswith("external/"):
        path = path.split("/", 2)[2]
    return path


generations = collections.Counter()
compilations = collections.Counter()
for action in graph["actions"]:
    args = action.get("arguments", [])
    if action["mnemonic"] == "ZebProtoc":
        target = targets[action["targetId"]]
        names = [aspects[i] for i in action.get("aspectDescriptorIds", [])]
        flavour = FLAVOURS.get(names[-1]) if names else None
        owner = "%s (%s)" % (target["label"], rule_classes.get(target.get("ruleClassId")))
        if flavour is None or rule_classes.get(target.get("ruleClassId")) != "proto_library":
            errors.append("ZebProtoc of %s, aspects %s: not the rule's aspect on a proto_library" % (owner, names))
            continue
        for arg in args:
            if arg.startswith("/") or "=/" in arg or arg.startswith("-I/") or ":/" in arg:
                errors.append("%s: absolute path in ZebProtoc: %s" % (owner, arg))
        outs = {a.split("=", 1)[0]: a.split("=", 1)[1] for a in args if a.startswith("--") and "_out=" in a}
        if flavour == "standalone":
            if not outs.get("--zeb_out", "").startswith("standalone:") or (
                    "--cpp_out" in outs and "/_zeb_messages/" not in outs["--cpp_out"]):
                errors.append("%s: standalone ZebProtoc writes %s" % (owner, outs))
        else:
            order = [a.split("=", 1)[0] for a in args if a.startswith("--cpp_out=") or a.startswith("--zeb_out=")]
            if order != ["--cpp_out", "--zeb_out"] or outs["--cpp_out"] != outs["--zeb_out"]:
                errors.append("%s: inserted ZebProtoc writes %s in the order %s" % (owner, outs, order))
        for proto in [a for a in args if a.endswith(".proto")]:
            generations[(import_path(proto), flavour)] += 1
    elif action["mnemonic"] == "CppCompile" and "-c" in args:
        source = args[args.index("-c") + 1]
        if source.endswith(".zeb.pb.cc"):
            kind = "standalone"
        elif "/_zeb/" in source:
            kind = "inserted"
        elif source.endswith(".pb.cc"):
            kind = "cc_proto_library"
        else:
            continue
        output = args[args.index("-o") + 1] if "-o" in args else ""
        compilations[(import_path(source), kind, output.endswith(".pic.o"), action["configurationId"])] += 1

for key, count in sorted(generations.items()):
    if count != 1:
        errors.append("%s (%s): %d ZebProtoc actions" % (key[0], key[1], count))
for key, count in sorted(compilations.items()):
    if count != 1:
        errors.append("%s (%s%s, configuration %s): compiled %d times" % (
            key[0], key[1], ", pic" if key[2] else "", key[3], count))
for (proto, flavour), count in sorted(generations.items()):
    compiled = sum(n for (path, kind, _, _), n in compilations.items()
                   if kind == flavour and path.split(".")[0] == proto[:-len(".proto")])
    print("%s %s %d %d" % (proto, flavour, count, compiled))
for error in errors:
    print("error: " + error, file=sys.stderr)
sys.exit(1 if errors or not generations else 0)
