#!/usr/bin/env python3
"""Counts instructions (callgrind) of the plugin against its floors.

Inputs: one file of 1, 300 and 3000 services sharing one request, with and
without cc_generic_services; the shapes of real files, where each service
has a request of its own: one file of 300 services (own_300) and 200 files
of 2 services (many_200), with and without the option; and the suite's own
fixtures (real), every one that protoc and the plugin take without an error
(--fixtures), each in a protoc run of its own, the runs summed. For each
input, on the requests protoc sends for it:
  plugin alone       each build of the plugin (against the system protobuf
                     and against 36.0) on the saved request, and the
                     parse-build-write floor built against the same protobuf:
                     it parses the request, builds its files into a
                     descriptor pool and writes this plugin's saved answer
  through protoc     protoc alone, with the null plugin (reads the request),
                     with the replay plugin (answers with the saved
                     response), with each floor and with each build of the
                     plugin; protoc and its child traced together
                     (--trace-children=yes)
Prints two Markdown tables, in millions of instructions.

Usage: instructions.py --plugins NAME=PATH,... --floors NAME=PATH,...
                       --schema DIR --floor DIR --inputs DIR --work DIR
                       [--fixtures DIR] [--jobs N] [--only INPUT,...]
"""
import argparse
import concurrent.futures
import glob
import os
import re
import subprocess

# name, cc_generic_services ("mixed" for the fixtures)
INPUTS = [("one_1", "yes"), ("one_300", "yes"), ("one_3000", "yes"),
          ("one_1_no_generic", "no"), ("one_300_no_generic", "no"),
          ("one_3000_no_generic", "no"),
          ("own_300", "yes"), ("own_300_no_generic", "no"),
          ("many_200", "yes"), ("many_200_no_generic", "no"),
          ("real", "mixed")]

# Fixtures that fail by design.
FAILING_FIXTURE_DIRS = ("errors", "clash")


def callgrind(cmd, cwd, stdin=None, env=None, children=False, out=None):
    """Instructions of `cmd` (and of its children), summed over processes."""
    prefix = out + ".cg"
    for f in glob.glob(prefix + ".*"):
        os.remove(f)
    vg = ["valgrind", "--tool=callgrind", "--callgrind-out-file=%s.%%p" % prefix]
    if children:
        vg.append("--trace-children=yes")
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as i:
        subprocess.run(vg + cmd, cwd=cwd, stdin=i, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
    total = 0
    for f in glob.glob(prefix + ".*"):
        with open(f) as data:
            for line in data:
                m = re.match(r"(?:summary|totals): (\d+)", line)
                if m:
                    total += int(m.group(1))
                    break
        os.remove(f)
    return total


def dump_request(cwd, includes, protos, floor, request):
    """Saves the request protoc sends for `protos`; False if protoc fails."""
    dump = request + ".out"
    os.makedirs(dump, exist_ok=True)
    done = subprocess.run(["protoc"] + includes + ["--cpp_out=" + dump,
                          "--plugin=protoc-gen-dump=" +
                          os.path.join(floor, "dump.sh"),
                          "--dump_out=" + dump] + protos,
                          cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL,
                          env=dict(os.environ, ZEB_SEED_FILE=request))
    return done.returncode == 0


def answer(plugin, request, response):
    """The plugin's response to the saved request; False if it is an error."""
    with open(request, "rb") as i, open(response, "wb") as o:
        subprocess.run([plugin], stdin=i, stdout=o, check=True)
    with open(response, "rb") as r:
        # The response's error, field 1, comes first when it is set.
        return r.read(1) != b"\x0a"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--floors", required=True)
    ap.add_argument("--schema", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--fixtures", help="the suite's .proto fixtures, for real")
    ap.add_argument("--protobuf-protos", default="/usr/include",
                    help="protobuf's own .proto files, which fixtures import")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--only", help="comma-separated inputs to measure")
    args = ap.parse_args()
    inputs = [i for i in INPUTS
              if (not args.only or i[0] in args.only.split(",")) and
              (i[0] != "real" or args.fixtures)]
    plugins = dict(p.split("=", 1) for p in args.plugins.split(","))
    floors = dict(p.split("=", 1) for p in args.floors.split(","))
    names = list(plugins)

    # Each input is one or more protoc runs: (folder, -I flags, protos).
    runs = {}
    for name, _ in inputs:
        if name == "real":
            root = args.fixtures
            found = []
            for folder, _, files in os.walk(root):
                for f in files:
                    if f.endswith((".proto", ".protodevel")):
                        found.append(os.path.relpath(os.path.join(folder, f), root))
            runs[name] = [(root, ["-I.", "-I" + args.schema,
                                  "-I" + args.protobuf_protos], [f])
                          for f in sorted(found)
                          if f.split(os.sep)[0] not in FAILING_FIXTURE_DIRS]
        else:
            src = os.path.join(args.inputs, name)
            runs[name] = [(src, ["-I.", "-I" + args.schema],
                           sorted(f for f in os.listdir(src)
                                  if f.endswith(".proto")))]

    jobs = {}  # key -> callgrind's arguments
    text = {}
    services = {}
    kept = {}  # input -> the runs measured
    for name, _ in inputs:
        text[name] = 0
        services[name] = 0
        kept[name] = []
        for n, (cwd, includes, protos) in enumerate(runs[name]):
            tag = "%s_%d" % (name, n)
            request = os.path.join(args.work, tag + ".request")
            if not dump_request(cwd, includes, protos, args.floor, request):
                continue  # a fixture this protoc does not take
            responses = {b: os.path.join(args.work, "%s.%s.response" % (tag, b))
                         for b in names}
            if not all([answer(plugins[b], request, responses[b])
                        for b in names]):
                continue  # a fixture the plugin refuses
            kept[name].append(protos)
            text[name] += os.path.getsize(responses[names[0]])
            for p in protos:
                with open(os.path.join(cwd, p)) as f:
                    services[name] += sum(1 for line in f
                                          if line.startswith("service "))
            for b in names:
                jobs[name, n, "alone", b] = dict(cmd=[plugins[b]], cwd=cwd,
                                                 stdin=request)
                jobs[name, n, "floor", b] = dict(
                    cmd=[floors[b]], cwd=cwd, stdin=request,
                    env=dict(os.environ, ZEB_REPLAY_FILE=responses[b]))
            variants = {
                "alone": [],
                "null": ["--plugin=protoc-gen-null=" +
                         os.path.join(args.floor, "null_plugin"),
                         "--null_out=%s"],
                "replay": ["--plugin=protoc-gen-zeb=" +
                           os.path.join(args.floor, "replay_plugin"),
                           "--zeb_out=%s"],
            }
            for b in names:
                variants["floor " + b] = ["--plugin=protoc-gen-zeb=" + floors[b],
                                          "--zeb_out=%s"]
                variants["plugin " + b] = ["--plugin=protoc-gen-zeb=" +
                                           plugins[b], "--zeb_out=%s"]
            for v, extra in variants.items():
                # Each run writes into a folder of its own: runs go in
                # parallel.
                out = os.path.join(args.work,
                                   "out_%s_%s" % (tag, v.replace(" ", "_")))
                os.makedirs(out, exist_ok=True)
                # The floors answer with the response of their own build.
                replayed = responses[v.split(" ")[1] if v.startswith("floor ")
                                     else names[0]]
                jobs[name, n, "protoc", v] = dict(
                    cmd=["protoc"] + includes + ["--cpp_out=" + out] +
                    [e % out if "%s" in e else e for e in extra] + protos,
                    cwd=cwd, children=True,
                    env=dict(os.environ, ZEB_REPLAY_FILE=replayed))
        if not kept[name]:
            raise SystemExit("no run of %s could be measured" % name)
    for key, job in jobs.items():
        job["out"] = os.path.join(
            args.work, "cg_" + "_".join(str(k) for k in key).replace(" ", "_"))

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {key: pool.submit(callgrind, **job) for key, job in jobs.items()}
        counted = {key: f.result() / 1e6 for key, f in futures.items()}
    # Summed over the runs of each input.
    m = {}
    for (name, _, kind, which), value in counted.items():
        m[name, kind, which] = m.get((name, kind, which), 0) + value

    if "real" in kept:
        print("real: %d fixtures, %s" % (len(kept["real"]), ", ".join(
            p[0] for p in kept["real"])))
        print()
    print("Plugin alone on the saved request (millions of instructions):")
    print()
    head = "| input | services | cc_generic_services | text (MB) |"
    rule = "|---|---|---|---|"
    for b in names:
        head += " floor, %s | plugin, %s | plugin / floor |" % (b, b)
        rule += "---|---|---|"
    head += " %s / %s |" % (names[-1], names[0])
    rule += "---|"
    print(head)
    print(rule)
    for name, generic in inputs:
        row = "| %s | %d | %s | %.2f |" % (name, services[name], generic,
                                           text[name] / 1e6)
        for b in names:
            row += " %.1f | %.1f | %.2fx |" % (
                m[name, "floor", b], m[name, "alone", b],
                m[name, "alone", b] / m[name, "floor", b])
        row += " %.2fx |" % (m[name, "alone", names[-1]] /
                             m[name, "alone", names[0]])
        print(row)
    print()
    print("Through protoc, protoc and the plugin traced together (millions):")
    print()
    head = "| input | protoc alone | null | replay |"
    rule = "|---|---|---|---|"
    for b in names:
        head += (" floor, %s | floor's overhead / null's | plugin, %s | / replay "
                 "| overhead / null's |" % (b, b))
        rule += "---|---|---|---|---|"
    print(head)
    print(rule)
    for name, _ in inputs:
        alone = m[name, "protoc", "alone"]
        null = m[name, "protoc", "null"]
        replay = m[name, "protoc", "replay"]
        row = "| %s | %.1f | %.1f | %.1f |" % (name, alone, null, replay)
        for b in names:
            f = m[name, "protoc", "floor " + b]
            p = m[name, "protoc", "plugin " + b]
            row += " %.1f | %.2fx | %.1f | %.3fx | %.2fx |" % (
                f, (f - alone) / (null - alone), p, p / replay,
                (p - alone) / (null - alone))
        print(row)


if __name__ == "__main__":
    main()
