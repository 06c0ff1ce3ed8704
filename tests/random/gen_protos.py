#!/usr/bin/env python3
"""Writes random valid .proto files that use the zeb options.

Each file declares a service with a random request message: random field
names (camelCase and C++ keywords among them), types, labels, proto2 or
proto3, nested and imported types, maps, oneofs, groups, string fields with
a ctype, extension ranges with extensions (proto2), and pack_on on random
repeated non-map fields. Names are chosen to be captured by careless code:
package components base, google, kelvo and grpc, a request from a
package whose first component is the last of the service's package, message
names that are C++ keywords, names ending in Impl. File k of seed S is random
only in (S, k), so one seed always writes the same files.

Usage: gen_protos.py --seed S --count N --out DIR
Writes DIR/rnd/s<S>_f<k>.proto, the file each imports for its syntax,
DIR/rnd/s<S>_proto2_dep.proto or s<S>_proto3_dep.proto, and DIR/services.inc,
the full names of the services, one C string a line.
"""
import argparse
import os
import random

KEYWORDS = ["class", "new", "default", "delete", "register", "namespace",
            "union", "template", "operator", "int", "short", "long", "char",
            "auto", "export", "friend", "private", "public", "virtual", "this",
            "signed", "goto", "typename", "and", "not", "xor"]
SYLLABLES = ["ka", "lo", "mi", "nu", "re", "si", "ta", "vo", "ze", "bri",
             "dan", "fel", "gor", "hup", "jin", "pex", "quo", "wil"]
SCALARS = ["int32", "int64", "uint32", "uint64", "sint32", "sint64",
           "fixed32", "fixed64", "sfixed32", "sfixed64", "float", "double",
           "bool", "string", "bytes"]
MAP_KEYS = ["int32", "int64", "uint32", "uint64", "sint32", "fixed64",
            "bool", "string"]
# Namespaces that the generated code and its libraries use.
CAPTURING = ["base", "google", "kelvo", "grpc"]
# Each syntax's shared file lives in a package that starts with one of them.
DEP_ROOT = {"proto2": "grpc", "proto3": "base"}
MESSAGE_KEYWORDS = ["class", "default", "new", "register", "union", "friend"]
CTYPES = ["CORD", "STRING_PIECE"]


class Names:
    """Field names unique within one message once lower-cased, as C++ sees
    them, and once underscores are dropped, as proto3's JSON names see them."""

    def __init__(self, rng):
        self.rng = rng
        self.taken = set()

    def word(self):
        return "".join(self.rng.choice(SYLLABLES)
                       for _ in range(self.rng.randint(1, 3)))

    def field(self):
        while True:
            roll = self.rng.random()
            if roll < 0.15:
                name = self.rng.choice(KEYWORDS)
            elif roll < 0.4:  # camelCase
                name = self.word() + self.word().capitalize()
            elif roll < 0.55:
                name = self.word() + "_" + self.word()
            else:
                name = self.word() + str(self.rng.randint(0, 99))
            key = name.lower().replace("_", "")
            if key not in self.taken:
                self.taken.add(key)
                return name


class FileWriter:
    def __init__(self, rng, syntax, package):
        self.rng = rng
        self.syntax = syntax
        self.package = package
        self.lines = []
        self.enums = []
        self.messages = []  # simple messages usable as field types

    def p3(self):
        return self.syntax == "proto3"

    def enum(self, name):
        self.lines.append("enum %s {" % name)
        upper = name.upper()
        self.lines.append("  %s_ZERO = 0;" % upper)
        for k in range(self.rng.randint(1, 3)):
            self.lines.append("  %s_V%d = %d;" % (upper, k + 1, k + 1))
        self.lines.append("}")
        self.enums.append(name)

    def simple_message(self, name):
        """A message of a few singular and repeated scalars."""
        names = Names(self.rng)
        # A field named like its message clashes with the constructor in
        # protoc's own C++ output.
        names.taken.add(name.lower())
        self.lines.append("message %s {" % name)
        for number in range(1, self.rng.randint(2, 4) + 1):
            label = self.rng.choice(["repeated", "" if self.p3() else "optional"])
            self.lines.append("  " + " ".join(filter(None, [
                label, self.rng.choice(SCALARS), names.field()])) +
                " = %d;" % number)
        self.lines.append("}")
        self.messages.append(name)

    def value_type(self, imported):
        choices = SCALARS + self.enums * 2 + self.messages * 2 + imported * 2
        return self.rng.choice(choices)

    def request(self, name, imported, indent=""):
        """The request: 8 to 20 fields of every kind."""
        rng = self.rng
        names = Names(rng)
        names.taken.add(name.lower())
        body = []
        number = 0
        oneof_open = None
        for _ in range(rng.randint(8, 20)):
            number += 1
            fname = names.field()
            kind = rng.random()
            if kind < 0.12:  # map
                value = self.value_type(imported)
                body.append("map<%s, %s> %s = %d;" % (
                    rng.choice(MAP_KEYS), value, fname, number))
                continue
            if kind < 0.2 and not self.p3():  # group
                group = fname[0].upper() + fname[1:].lower()
                # A nested type named New hides protoc's own New() of the
                # message class: protoc's code for it does not compile.
                if group.lower() != fname.lower() or group == "New":
                    continue
                label = rng.choice(["optional", "repeated"])
                pack = " [(zeb.pack_on) = true]" if (
                    label == "repeated" and rng.random() < 0.5) else ""
                body.append("%s group %s = %d%s {" % (label, group, number, pack))
                body.append("  optional int32 %s = %d;" % ("gx", number + 1))
                body.append("  repeated string %s = %d;" % ("gy", number + 2))
                body.append("}")
                number += 2
                continue
            if kind < 0.3:  # oneof of two or three members
                oneof = "pick%d" % number
                names.taken.add(oneof)
                body.append("oneof %s {" % oneof)
                for k in range(rng.randint(2, 3)):
                    if k > 0:
                        number += 1
                        fname = names.field()
                    body.append("  %s %s = %d;" % (
                        self.value_type(imported), fname, number))
                body.append("}")
                continue
            ftype = self.value_type(imported)
            roll = rng.random()
            if roll < 0.55:
                label = "repeated"
            elif self.p3():
                label = "optional" if roll < 0.75 else ""
            else:
                label = "required" if roll < 0.62 else "optional"
            options = []
            if label == "repeated" and rng.random() < 0.5:
                options.append("(zeb.pack_on) = true")
            if ftype in ("string", "bytes") and rng.random() < 0.35:
                options.append("ctype = %s" % rng.choice(CTYPES))
            if label == "optional" and not self.p3() and rng.random() < 0.3:
                if ftype in ("int32", "int64", "uint32", "sint32", "fixed64"):
                    options.append("default = %d" % rng.randint(1, 9))
                elif ftype == "string":
                    options.append('default = "d%d"' % rng.randint(1, 9))
            opts = " [%s]" % ", ".join(options) if options else ""
            body.append(" ".join(filter(None, [label, ftype, fname])) +
                        " = %d%s;" % (number, opts))
        extended = not self.p3() and rng.random() < 0.5
        if extended:
            body.append("extensions 1000 to 1999;")
        self.lines.append("%smessage %s {" % (indent, name))
        self.lines.extend(indent + "  " + line for line in body)
        self.lines.append("%s}" % indent)
        return extended

    def extensions(self, extendee, imported):
        """A few extensions of every kind to `extendee`, at file scope."""
        rng = self.rng
        self.lines.append("extend %s {" % extendee)
        for k in range(rng.randint(1, 4)):
            label = rng.choice(["optional", "repeated"])
            ftype = self.value_type(imported)
            self.lines.append("  %s %s ext%d_%s = %d;" % (
                label, ftype, k, rng.choice(SYLLABLES), 1000 + k))
        self.lines.append("}")

    def text(self, imports, generic_services=True):
        head = ['syntax = "%s";' % self.syntax,
                "package %s;" % self.package,
                'import "zeb_option.proto";']
        head += ['import "%s";' % i for i in imports]
        if generic_services:
            head.append("option cc_generic_services = true;")
        return "\n".join(head + [""] + self.lines) + "\n"


def dep_file(seed, syntax):
    """The file every random file of one syntax imports, in its own package."""
    rng = random.Random("%d/dep/%s" % (seed, syntax))
    package = "%s.rnd.s%d.%s_dep" % (DEP_ROOT[syntax], seed, syntax)
    dep = FileWriter(rng, syntax, package)
    dep.enum("DepKind")
    dep.simple_message("DepItem")
    dep.request("DepRequest", [])
    return "s%d_%s_dep.proto" % (seed, syntax), package, dep.text([])


def write_file(seed, k, out):
    rng = random.Random("%d/%d" % (seed, k))
    syntax = rng.choice(["proto2", "proto3"])
    base = "s%d_f%d" % (seed, k)
    dep_name, dep_package, _ = dep_file(seed, syntax)
    package = "rnd.s%d.f%d" % (seed, k)
    roll = rng.random()
    if roll < 0.3:  # ends where the shared file's package starts
        package += "." + DEP_ROOT[syntax]
    elif roll < 0.6:
        package = "rnd.%s.s%d.f%d" % (rng.choice(CAPTURING), seed, k)
    imported = [".%s.DepItem" % dep_package, ".%s.DepKind" % dep_package]

    main = FileWriter(rng, syntax, package)
    for e in range(rng.randint(1, 2)):
        main.enum("Kind%d" % e)
    for m in range(rng.randint(1, 3)):
        main.simple_message("Part%d" % m)
    if rng.random() < 0.4:
        main.simple_message(rng.choice(MESSAGE_KEYWORDS))
    if rng.random() < 0.3:
        main.simple_message("PartImpl")
    name = rng.choice(["Request"] * 3 + MESSAGE_KEYWORDS)
    where = rng.choice(["top", "nested", "imported"])
    if name in main.messages:
        name = "Request"
    if where == "top":
        if main.request(name, imported):
            main.extensions(name, imported)
        request = name
    elif where == "nested":
        main.lines.append("message Holder {")
        extended = main.request(name, imported, indent="  ")
        main.lines.append("}")
        request = "Holder." + name
        if extended:
            main.extensions(request, imported)
    else:
        request = ".%s.DepRequest" % dep_package
    main.simple_message("Response")
    flags = rng.choice([("generate_stub",), ("generate_impl", "generate_stub")])
    service = rng.choice(["RandomService", "RandomServiceImpl"])
    main.lines.append("service %s {" % service)
    for flag in flags:
        main.lines.append("  option (zeb.options).%s = true;" % flag)
    methods = ["inference", "debug"]
    rng.shuffle(methods)
    for method in methods:
        main.lines.append("  rpc %s(%s) returns (Response);" % (method, request))
    main.lines.append("}")

    # Every other file leaves the service classes to the plugin.
    write_if_changed(os.path.join(out, "rnd", base + ".proto"),
                     main.text(["rnd/" + dep_name],
                               generic_services=k % 2 == 0))
    return "%s.%s" % (package, service), base + ".proto"


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so that a build does not redo it."""
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--count", type=int, default=30)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.out, "rnd")
    os.makedirs(folder, exist_ok=True)
    services = []
    written = set()
    for syntax in ("proto2", "proto3"):
        name, _, text = dep_file(args.seed, syntax)
        write_if_changed(os.path.join(folder, name), text)
        written.add(name)
    for k in range(args.count):
        service, name = write_file(args.seed, k, args.out)
        services.append(service)
        written.add(name)
    for stale in set(os.listdir(folder)) - written:
        os.remove(os.path.join(folder, stale))
    write_if_changed(os.path.join(args.out, "services.inc"),
                     "".join('"%s",\n' % s for s in services))


if __name__ == "__main__":
    main()
