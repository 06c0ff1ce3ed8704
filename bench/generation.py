#!/usr/bin/env python3
"""Times protoc with this plugin against the floor any plugin pays.

Variants, run interleaved in random order, RUNS times each:
  alone   protoc --cpp_out
  null    alone plus a plugin that only reads the request (null_plugin)
  replay  alone plus a plugin that answers at once with this plugin's saved
          response (replay_plugin): protoc's own cost of taking in and
          inserting the text
  plugin  alone plus protoc-gen-zeb
and the plugin alone on the saved request. Prints medians and the ratios:
the plugin's overhead over protoc alone against the null plugin's, and
protoc with the plugin against the replay floor.

Usage: generation.py --plugin P --schema DIR --floor DIR --inputs DIR
                     --work DIR [--runs N]
"""
import argparse
import os
import random
import statistics
import subprocess
import time


def run(cmd, cwd, env=None, stdin=None, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, env=env, stdin=stdin, stdout=stdout,
                   stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--schema", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--inputs", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=15)
    args = ap.parse_args()

    print("| input | services | alone (ms) | null (ms) | replay (ms) | plugin (ms) "
          "| overhead: plugin / null | plugin / replay | per service (ms) "
          "| plugin alone (ms) | plugin peak RSS (MiB) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name in ("one_1", "one_10", "one_300", "one_3000", "many_200"):
        src = os.path.join(args.inputs, name)
        protos = sorted(f for f in os.listdir(src) if f.endswith(".proto"))
        services = sum(open(os.path.join(src, f)).read().count("\nservice ")
                       for f in protos)
        out = os.path.join(args.work, "out")
        base = ["protoc", "-I.", "-I" + args.schema, "--cpp_out=" + out]
        request = os.path.join(args.work, name + ".request")
        response = os.path.join(args.work, name + ".response")
        env = dict(os.environ, ZEB_SEED_FILE=request, ZEB_REPLAY_FILE=response)

        def fresh():
            subprocess.run(["rm", "-rf", out], check=True)
            os.makedirs(out)

        # The request protoc sends, and this plugin's answer to it.
        fresh()
        run(base + ["--plugin=protoc-gen-dump=" + os.path.join(args.floor, "dump.sh"),
                    "--dump_out=" + out] + protos, src, env)
        with open(request, "rb") as i, open(response, "wb") as o:
            subprocess.run([args.plugin], stdin=i, stdout=o, check=True)

        variants = {
            "alone": base,
            "null": base + ["--plugin=protoc-gen-null=" +
                            os.path.join(args.floor, "null_plugin"),
                            "--null_out=" + out],
            "replay": base + ["--plugin=protoc-gen-zeb=" +
                              os.path.join(args.floor, "replay_plugin"),
                              "--zeb_out=" + out],
            "plugin": base + ["--plugin=protoc-gen-zeb=" + args.plugin,
                              "--zeb_out=" + out],
        }
        runs = args.runs if services < 3000 else max(5, args.runs // 3)
        times = {k: [] for k in list(variants) + ["plugin alone"]}
        order = list(variants) + ["plugin alone"]
        for _ in range(runs + 1):  # the first round warms up
            random.shuffle(order)
            for k in order:
                fresh()
                if k == "plugin alone":
                    with open(request, "rb") as i:
                        t = run([args.plugin], src, stdin=i)
                else:
                    t = run(variants[k] + protos, src, env)
                times[k].append(t)
        med = {k: statistics.median(v[1:]) * 1000 for k, v in times.items()}
        with open(request, "rb") as i:
            child = subprocess.Popen([args.plugin], cwd=src, stdin=i,
                                     stdout=subprocess.DEVNULL)
            rss = os.wait4(child.pid, 0)[2].ru_maxrss  # KiB
        over_null = med["null"] - med["alone"]
        over_plugin = med["plugin"] - med["alone"]
        print("| %s | %d | %.1f | %.1f | %.1f | %.1f | %.2fx | %.3fx | %.3f | %.1f | %.0f |" % (
            name, services, med["alone"], med["null"], med["replay"],
            med["plugin"], over_plugin / over_null, med["plugin"] / med["replay"],
            med["plugin"] / services, med["plugin alone"], rss / 1024))


if __name__ == "__main__":
    main()
