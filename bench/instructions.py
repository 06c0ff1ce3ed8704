#!/usr/bin/env python3
"""Counts instructions (callgrind) of the plugin against its floors.

For each input (one file of 1, 300 and 3000 services, with and without
cc_generic_services), on the request protoc sends for it:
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
                       [--jobs N] [--only INPUT,...]
"""
import argparse
import concurrent.futures
import glob
import os
import re
import subprocess

INPUTS = [("one_1", 1, True), ("one_300", 300, True), ("one_3000", 3000, True),
          ("one_1_no_generic", 1, False), ("one_300_no_generic", 300, False),
          ("one_3000_no_generic", 3000, False)]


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--floors", required=True)
    ap.add_argument("--schema", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--only", help="comma-separated inputs to measure")
    args = ap.parse_args()
    inputs = [i for i in INPUTS
              if not args.only or i[0] in args.only.split(",")]
    plugins = dict(p.split("=", 1) for p in args.plugins.split(","))
    floors = dict(p.split("=", 1) for p in args.floors.split(","))
    names = list(plugins)

    jobs = {}  # key -> callgrind's arguments
    text = {}
    for name, services, generic in inputs:
        src = os.path.join(args.inputs, name)
        request = os.path.join(args.work, name + ".request")
        dump = os.path.join(args.work, "dump_" + name)
        os.makedirs(dump, exist_ok=True)
        subprocess.run(["protoc", "-I.", "-I" + args.schema, "--cpp_out=" + dump,
                        "--plugin=protoc-gen-dump=" +
                        os.path.join(args.floor, "dump.sh"),
                        "--dump_out=" + dump, "services.proto"],
                       cwd=src, check=True,
                       env=dict(os.environ, ZEB_SEED_FILE=request))
        responses = {}
        for b in names:
            responses[b] = os.path.join(args.work, "%s.%s.response" % (name, b))
            with open(request, "rb") as i, open(responses[b], "wb") as o:
                subprocess.run([plugins[b]], stdin=i, stdout=o, check=True)
        text[name] = os.path.getsize(responses[names[0]])

        for b in names:
            jobs[name, "alone", b] = dict(cmd=[plugins[b]], cwd=src,
                                          stdin=request)
            jobs[name, "floor", b] = dict(
                cmd=[floors[b]], cwd=src, stdin=request,
                env=dict(os.environ, ZEB_REPLAY_FILE=responses[b]))
        variants = {
            "alone": [],
            "null": ["--plugin=protoc-gen-null=" +
                     os.path.join(args.floor, "null_plugin"), "--null_out=%s"],
            "replay": ["--plugin=protoc-gen-zeb=" +
                       os.path.join(args.floor, "replay_plugin"),
                       "--zeb_out=%s"],
        }
        for b in names:
            variants["floor " + b] = ["--plugin=protoc-gen-zeb=" + floors[b],
                                      "--zeb_out=%s"]
            variants["plugin " + b] = ["--plugin=protoc-gen-zeb=" + plugins[b],
                                       "--zeb_out=%s"]
        for v, extra in variants.items():
            # Each run writes into a folder of its own: runs go in parallel.
            out = os.path.join(args.work, "out_%s_%s" % (name, v.replace(" ", "_")))
            os.makedirs(out, exist_ok=True)
            # The floors answer with the response of their own build.
            answer = responses[v.split(" ")[1] if v.startswith("floor ") else names[0]]
            jobs[name, "protoc", v] = dict(
                cmd=["protoc", "-I.", "-I" + args.schema, "--cpp_out=" + out] +
                [e % out if "%s" in e else e for e in extra] + ["services.proto"],
                cwd=src, children=True,
                env=dict(os.environ, ZEB_REPLAY_FILE=answer))
    for key, job in jobs.items():
        job["out"] = os.path.join(args.work, "cg_" + "_".join(key).replace(" ", "_"))

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {key: pool.submit(callgrind, **job) for key, job in jobs.items()}
        m = {key: f.result() / 1e6 for key, f in futures.items()}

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
    for name, services, generic in inputs:
        row = "| %s | %d | %s | %.2f |" % (name, services,
                                           "yes" if generic else "no",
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
    for name, services, generic in inputs:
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
