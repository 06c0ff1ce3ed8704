#!/usr/bin/env python3
"""Times the compilation of user code against the generated files.

Generates one marked .proto three ways: inserted (protoc --cpp_out with
--zeb_out), standalone (--cpp_out, and --zeb_out=standalone beside it) and
protoc alone (--cpp_out). Then compiles, with -O2 -c, interleaved in random
order RUNS times each:
  messages   a translation unit that uses only the messages, including
             <base>.pb.h: in every mode; standalone and alone compile it
             without the framework's headers on the include path
  serving    one that uses the server class and the call mapper, including
             <base>.pb.h (inserted) or <base>.zeb.pb.h (standalone)
Prints the fastest time of each, and each against protoc alone's messages
unit.

Usage: compile.py --plugin P --cxx CXX --schema DIR --proto-root DIR
                  --proto NAME --doubles DIR --work DIR [--runs N]
"""
import argparse
import os
import random
import subprocess
import time

MESSAGES = """#include "{header}"
int main() {{
  demo::EchoRequest request;
  request.add_items()->set_text("a");
  demo::EchoRequest copy;
  return copy.ParseFromString(request.SerializeAsString()) ? 0 : 1;
}}
"""

SERVING = """#include "{header}"
int main() {{
  demo::EchoServiceImpl& server = demo::EchoServiceImpl::instance();
  demo::EchoService_StubCallMapper mapper(10, nullptr);
  return &server != nullptr && sizeof(mapper) > 0 ? 0 : 1;
}}
"""


def protobuf_includes():
    """protobuf's include folders (Abseil's too), as pkg-config gives them."""
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "protobuf"],
                               check=True, capture_output=True,
                               text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        flags = []
    return [f for f in flags if f.startswith("-I") or f.startswith("-D")]


def main():
    ap = argparse.ArgumentParser()
    for name in ("plugin", "cxx", "schema", "proto-root", "proto", "doubles",
                 "work"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--runs", type=int, default=7)
    a = ap.parse_args()
    base = a.proto.rsplit(".", 1)[0]

    modes = {
        "inserted": ["--cpp_out={out}", "--zeb_out={out}"],
        "standalone": ["--cpp_out={out}", "--zeb_out=standalone:{out}"],
        "alone": ["--cpp_out={out}"],
    }
    for mode, outs in modes.items():
        out = os.path.join(a.work, mode)
        os.makedirs(out)
        subprocess.run(["protoc", "--plugin=protoc-gen-zeb=" + a.plugin,
                        "-I" + a.proto_root, "-I" + a.schema]
                       + [o.format(out=out) for o in outs] + [a.proto],
                       cwd=a.proto_root, check=True)
        # The option schema's header, which every generated header includes.
        subprocess.run(["protoc", "--cpp_out=" + out, "-I" + a.schema,
                        "zeb_option.proto"], cwd=a.schema, check=True)

    # (name, mode, header, source template, with the framework's headers)
    units = [
        ("messages, inserted", "inserted", base + ".pb.h", MESSAGES, True),
        ("messages, standalone", "standalone", base + ".pb.h", MESSAGES, False),
        ("messages, protoc alone", "alone", base + ".pb.h", MESSAGES, False),
        ("serving, inserted", "inserted", base + ".pb.h", SERVING, True),
        ("serving, standalone", "standalone", base + ".zeb.pb.h", SERVING, True),
    ]
    commands = []
    for i, (name, mode, header, text, framework) in enumerate(units):
        source = os.path.join(a.work, "unit%d.cpp" % i)
        with open(source, "w") as f:
            f.write(text.format(header=header))
        cmd = [a.cxx, "-std=c++17", "-O2", "-c", source, "-o", os.devnull,
               "-I" + os.path.join(a.work, mode)] + protobuf_includes()
        if framework:
            cmd.append("-I" + a.doubles)
        subprocess.run(cmd, check=True)  # a unit that fails fails the run
        commands.append((name, cmd))

    times = {name: [] for name, _ in commands}
    for _ in range(a.runs):
        order = list(commands)
        random.shuffle(order)
        for name, cmd in order:
            start = time.perf_counter()
            subprocess.run(cmd, check=True)
            times[name].append(time.perf_counter() - start)

    floor = min(times["messages, protoc alone"])
    print("| translation unit | fastest of %d (ms) | against protoc alone |"
          % a.runs)
    print("|---|---|---|")
    for name, _ in commands:
        best = min(times[name])
        print("| %s | %.0f | %.2fx |" % (name, best * 1000, best / floor))


if __name__ == "__main__":
    main()
