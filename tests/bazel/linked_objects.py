"""Prints the object files linked into a binary, from `bazel aquery
--include_aspects --output=jsonproto 'deps(TARGET)'` (or of a graph that
holds TARGET) on stdin: the objects
of its link action, of the archives and shared libraries it links, and so
on down to the compile actions. Usage: linked_objects.py TARGET
"""
import sys

import graph as action_graph

target = sys.argv[1]
graph, paths = action_graph.load(sys.stdin)
depsets = {d["id"]: d for d in graph.get("depSetOfFiles", [])}
labels = {t["id"]: t["label"] for t in graph["targets"]}

def inputs(action):
    seen, stack, found = set(), list(action.get("inputDepSetIds", [])), []
    while stack:
        depset = depsets[stack.pop()]
        found.extend(depset.get("directArtifactIds", []))
        for child in depset.get("transitiveDepSetIds", []):
            if child not in seen:
                seen.add(child)
                stack.append(child)
    return found

producer = {}
for action in graph["actions"]:
    for output in action.get("outputIds", []):
        producer[output] = action
links = [a for a in graph["actions"]
         if a["mnemonic"] == "CppLink" and labels[a["targetId"]] == target]
if len(links) != 1:
    sys.exit("%s: %d link actions" % (target, len(links)))
objects, seen, stack = set(), set(), [links[0]]
while stack:
    for artifact in inputs(stack.pop()):
        action = producer.get(artifact)
        if action is None or id(action) in seen:
            continue
        seen.add(id(action))
        if action["mnemonic"] == "CppCompile":
            objects.add(paths[artifact])
        elif action["mnemonic"] in ("CppArchive", "CppLink", "SolibSymlink"):
            stack.append(action)
for path in sorted(objects):
    print(path)
