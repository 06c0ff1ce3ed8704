#!/usr/bin/env python3
"""Writes the generation benchmark's inputs.

  gen_inputs.py OUT_DIR

OUT_DIR/one_1, one_10, one_300, one_3000: one file whose services, that
many, all set both flags and share one request of 20 fields, 3 of them item
fields; OUT_DIR/one_1_no_generic, one_300_no_generic, one_3000_no_generic:
the same without cc_generic_services, so that the plugin writes the service
classes too. The shapes of real files, where each service has a request of
its own (20 fields, 3 of them item fields): OUT_DIR/own_300 and
own_300_no_generic, one file of 300 services; OUT_DIR/many_200 and
many_200_no_generic, 200 files of 2 services each.
"""
import os
import sys

FIELD_TYPES = ["int32", "int64", "string", "bytes", "double", "bool",
               "Feature", "uint32", "float", "sint64"]


def request_block(name, k):
    lines = ["message %s {" % name]
    for i in range(20):
        ftype = FIELD_TYPES[(i + k) % len(FIELD_TYPES)]
        if i < 3:
            lines.append("  repeated %s item%d = %d [(zeb.pack_on) = true];"
                         % (ftype, i, i + 1))
        elif i % 4 == 0:
            lines.append("  repeated %s shared%d = %d;" % (ftype, i, i + 1))
        else:
            lines.append("  optional %s shared%d = %d;" % (ftype, i, i + 1))
    lines.append("}")
    return lines


def service_block(k, request):
    return ["service Service%d {" % k,
            "  option (zeb.options).generate_impl = true;",
            "  option (zeb.options).generate_stub = true;",
            "  rpc inference(%s) returns (Response);" % request,
            "  rpc debug(%s) returns (Response);" % request,
            "}"]


def write(path, package, count, shared_request, generic_services=True):
    lines = ['syntax = "proto2";', "package %s;" % package,
             'import "zeb_option.proto";']
    if generic_services:
        lines.append("option cc_generic_services = true;")
    lines += ["message Feature { optional string key = 1; optional float value = 2; }",
              "message Response { repeated Feature features = 1; }"]
    if shared_request:
        lines.extend(request_block("Request", 0))
    for k in range(count):
        request = "Request" if shared_request else "Request%d" % k
        if not shared_request:
            lines.extend(request_block(request, k))
        lines.extend(service_block(k, request))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    out = sys.argv[1]
    for n in (1, 10, 300, 3000):
        folder = os.path.join(out, "one_%d" % n)
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "services.proto"), "bench.one%d" % n, n, True)
    for n in (1, 300, 3000):
        folder = os.path.join(out, "one_%d_no_generic" % n)
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "services.proto"), "bench.one%d" % n, n, True,
              generic_services=False)
    for suffix, generic in (("", True), ("_no_generic", False)):
        folder = os.path.join(out, "own_300" + suffix)
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "services.proto"), "bench.own300", 300,
              False, generic_services=generic)
        folder = os.path.join(out, "many_200" + suffix)
        os.makedirs(folder, exist_ok=True)
        for f in range(200):
            write(os.path.join(folder, "file%03d.proto" % f),
                  "bench.many.f%d" % f, 2, False, generic_services=generic)


if __name__ == "__main__":
    main()
