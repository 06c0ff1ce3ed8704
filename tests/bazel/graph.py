"""The action graph of `bazel aquery --output=jsonproto`, for the checks
beside this file: the graph, and the path of every artifact by its id."""
import json


def load(stream):
    graph = json.load(stream)
    fragments = {f["id"]: f for f in graph.get("pathFragments", [])}
    paths = {}
    for artifact in graph.get("artifacts", []):
        parts, fragment = [], fragments[artifact["pathFragmentId"]]
        while fragment is not None:
            parts.append(fragment["label"])
            fragment = fragments.get(fragment.get("parentId"))
        paths[artifact["id"]] = "/".join(reversed(parts))
    return graph, paths
