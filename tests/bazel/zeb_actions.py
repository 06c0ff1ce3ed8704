"""Checks the rule's actions in `bazel aquery --include_aspects
--output=jsonproto 'deps(//...)'` on stdin, and prints one line per .proto
that the rule's aspect reached: its import path, its ZebProtoc actions, its
ZebMessages actions and the compilations of the plugin's files of it. Fails
unless
  - every ZebProtoc and ZebMessages action belongs to a proto_library
    through the rule's aspect, and each .proto has at most one of them, of
    one kind, however many zeb_cc_proto_library targets reach it;
  - no such command line holds an absolute path;
  - a ZebProtoc action runs --zeb_out=standalone: beside the .proto,
    --cpp_out into the aspect's _zeb_messages/ folder, and --cpp_out and
    then --zeb_out into its _zeb/ folder, and nothing else; a ZebMessages
    action runs no plugin and only --cpp_out into _zeb_messages/;
  - each file the plugin writes, and each .pb.cc, is compiled once in each
    configuration (once as position-independent code, once not), and no
    file of the _zeb/ and _zeb_messages/ folders is compiled;
  - with EXECROOT, the execution root the graph was built in without a
    sandbox: each file there that protoc may have written for a .proto of
    such an action (its name, and an extension, in a folder the action
    writes into) is one that an action declares.
Usage: zeb_actions.py [EXECROOT]
"""
import collections
import os
import sys

import graph as action_graph

graph, paths = action_graph.load(sys.stdin)
declared = {paths[i] for action in graph["actions"] for i in action.get("outputIds", [])}
targets = {t["id"]: t for t in graph["targets"]}
rule_classes = {r["id"]: r["name"] for r in graph.get("ruleClasses", [])}
aspects = {a["id"]: a["name"] for a in graph.get("aspectDescriptors", [])}
ASPECT = "@zeb_codegen//bazel:defs.bzl%_zeb_aspect"
MNEMONICS = ("ZebProtoc", "ZebMessages")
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
    mnemonic = action["mnemonic"]
    if mnemonic in MNEMONICS:
        target = targets[action["targetId"]]
        names = [aspects[i] for i in action.get("aspectDescriptorIds", [])]
        owner = "%s (%s)" % (target["label"], rule_classes.get(target.get("ruleClassId")))
        if names[-1:] != [ASPECT] or rule_classes.get(target.get("ruleClassId")) != "proto_library":
            errors.append("%s of %s, aspects %s: not the rule's aspect on a proto_library" % (mnemonic, owner, names))
            continue
        for arg in args:
            if arg.startswith("/") or "=/" in arg or arg.startswith("-I/") or ":/" in arg:
                errors.append("%s: absolute path in %s: %s" % (owner, mnemonic, arg))
        outs = [tuple(a.split("=", 1)) for a in args if a.startswith("--") and "_out=" in a]
        plugins = [a for a in args if a.startswith("--plugin=")]
        if mnemonic == "ZebProtoc":
            standalone = [d for f, d in outs if f == "--zeb_out" and d.startswith("standalone:")]
            rest = [(f, d) for f, d in outs if not (f == "--zeb_out" and d.startswith("standalone:"))]
            shape = ["--cpp_out", "--cpp_out", "--zeb_out"]
            if (len(standalone) != 1 or "/_zeb" in standalone[0] or [f for f, _ in rest] != shape or
                    "/_zeb_messages/" not in rest[0][1] or "/_zeb/" not in rest[1][1] or rest[1][1] != rest[2][1] or
                    len(plugins) != 1):
                errors.append("%s: ZebProtoc writes %s with %s" % (owner, outs, plugins))
        elif len(outs) != 1 or outs[0][0] != "--cpp_out" or "/_zeb_messages/" not in outs[0][1] or plugins:
            errors.append("%s: ZebMessages writes %s with %s" % (owner, outs, plugins))
        for proto in [a for a in args if a.endswith(".proto")]:
            generations[(import_path(proto), mnemonic)] += 1
            if len(sys.argv) > 1:
                folder, _, base = import_path(proto)[:-len(".proto")].rpartition("/")
                for out in [d.split(":", 1)[-1] for _, d in outs]:
                    written = os.path.join(out, folder)
                    on_disk = os.path.join(sys.argv[1], written)
                    for name in os.listdir(on_disk) if os.path.isdir(on_disk) else []:
                        path = os.path.join(written, name)
                        if name.startswith(base + ".") and not name.endswith(".proto") and path not in declared:
                            errors.append("%s: %s wrote %s, which no action declares" % (owner, mnemonic, path))
    elif mnemonic == "CppCompile" and "-c" in args:
        source = args[args.index("-c") + 1]
        if "/_zeb/" in source or "/_zeb_messages/" in source:
            errors.append("compiled: %s" % source)
            continue
        if source.endswith(".zeb.pb.cc"):
            kind = "zeb"
        elif source.endswith(".pb.cc"):
            kind = "cc_proto_library"
        else:
            continue
        output = args[args.index("-o") + 1] if "-o" in args else ""
        compilations[(import_path(source), kind, output.endswith(".pic.o"), action["configurationId"])] += 1

for key, count in sorted(generations.items()):
    if count != 1:
        errors.append("%s: %d %s actions" % (key[0], count, key[1]))
protos = sorted({proto for proto, _ in generations})
for proto in protos:
    if all((proto, mnemonic) in generations for mnemonic in MNEMONICS):
        errors.append("%s: both a ZebProtoc and a ZebMessages action" % proto)
for key, count in sorted(compilations.items()):
    if count != 1:
        errors.append("%s (%s%s, configuration %s): compiled %d times" % (
            key[0], key[1], ", pic" if key[2] else "", key[3], count))
for proto in protos:
    compiled = sum(n for (path, kind, _, _), n in compilations.items()
                   if kind == "zeb" and path == proto[:-len(".proto")] + ".zeb.pb.cc")
    print("%s %d %d %d" % (proto, generations[(proto, "ZebProtoc")], generations[(proto, "ZebMessages")], compiled))
for error in errors:
    print("error: " + error, file=sys.stderr)
sys.exit(1 if errors or not generations else 0)
