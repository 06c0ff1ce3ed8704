"""zeb_cc_proto_library: C++ code of marked .proto files, written by protoc's
C++ generator with protoc-gen-zeb's insertions, as a cc_library.

    load("@zeb_codegen//bazel:defs.bzl", "zeb_cc_proto_library")

    zeb_cc_proto_library(
        name = "rank_cc",
        deps = [":rank_proto"],     # proto_library targets: their direct sources get code
        cc_deps = [":framework"],   # what the inserted code includes and links, and the
                                    # cc_proto_library of each imported .proto
    )

Why not cc_proto_library with a plugin: protoc applies an insertion only to a
file written by the same invocation into the same output directory, after
--cpp_out; a proto_lang_toolchain runs one generator per command line. Here
each proto_library of `deps` gets one protoc action with --cpp_out and
--zeb_out into one directory.
"""

load("@rules_cc//cc:defs.bzl", "cc_library")
load("@rules_proto//proto:defs.bzl", "ProtoInfo")

def _import_path(src):
    """The path a .proto file is imported as, like protobuf's proto_common.

    A file of another repository has a short path of ../<repo>/<path>; a
    proto_library with strip_import_prefix or import_prefix puts its sources
    under <package>/_virtual_imports/<name>/<import path>.
    """
    path = src.short_path
    if path.startswith("../"):
        path = path[path.find("/", 3) + 1:]
    index = path.find("_virtual_imports/")
    if index >= 0:
        path = path[path.find("/", index + len("_virtual_imports/")) + 1:]
    return path

# protoc takes the first -I under which a file is found, and the path below
# it as the file's import path: the _virtual_imports roots of proto_library
# targets with strip_import_prefix or import_prefix come first, then the
# roots of other repositories and of generated files, the execution root
# last, so that no root comes before one below it. As protobuf's rules do.
def _virtual_root(path):
    return "-I" + path if "/_virtual_imports/" in path else None

def _plain_root(path):
    return "-I" + path if "/_virtual_imports/" not in path and path != "." else None

def _zeb_cc_proto_gen_impl(ctx):
    hdrs = []
    srcs = []
    plugin = ctx.attr._plugin[DefaultInfo].files_to_run
    for dep in ctx.attr.deps:
        info = dep[ProtoInfo]
        if not info.direct_sources:
            continue
        outputs = []
        out_dir = None
        for src in info.direct_sources:
            base = _import_path(src)
            if base.endswith(".proto"):
                base = base[:-len(".proto")]

            # Declared below this target, not beside the .proto: a
            # cc_proto_library of the same proto_library writes there.
            hdr = ctx.actions.declare_file("_zeb/%s/%s.pb.h" % (ctx.attr.library, base))
            cc = ctx.actions.declare_file("_zeb/%s/%s.pb.cc" % (ctx.attr.library, base))
            hdrs.append(hdr)
            srcs.append(cc)
            outputs.extend([hdr, cc])
            if out_dir == None:
                out_dir = hdr.path[:-len("/%s.pb.h" % base)]

        args = ctx.actions.args()
        args.use_param_file(param_file_arg = "@%s")
        args.set_param_file_format("multiline")

        # One invocation, one output directory string, --cpp_out first:
        # protoc inserts only into files it writes in the same run.
        args.add(plugin.executable, format = "--plugin=protoc-gen-zeb=%s")
        args.add(out_dir, format = "--cpp_out=%s")
        args.add(out_dir, format = "--zeb_out=%s")

        # The .proto sources themselves, not descriptor sets: protoc parses
        # them, so the plugin's errors (and protoc's) name line and column.
        args.add_all(info.transitive_proto_path, map_each = _virtual_root)
        args.add_all(info.transitive_proto_path, map_each = _plain_root)
        args.add("-I.")
        args.add_all(info.direct_sources)

        ctx.actions.run(
            executable = ctx.attr._protoc[DefaultInfo].files_to_run,
            tools = [plugin],
            arguments = [args],
            inputs = info.transitive_sources,
            outputs = outputs,
            mnemonic = "ZebProtoc",
            progress_message = "Generating C++ with protoc-gen-zeb for %s" % dep.label,
        )

    return [
        DefaultInfo(files = depset(hdrs + srcs)),
        OutputGroupInfo(
            zeb_hdrs = depset(hdrs),
            zeb_srcs = depset(srcs),
        ),
    ]

_zeb_cc_proto_gen = rule(
    implementation = _zeb_cc_proto_gen_impl,
    attrs = {
        "deps": attr.label_list(
            providers = [ProtoInfo],
            mandatory = True,
        ),
        "library": attr.string(mandatory = True),
        "_protoc": attr.label(
            default = Label("@com_google_protobuf//:protoc"),
            executable = True,
            cfg = "exec",
        ),
        "_plugin": attr.label(
            default = Label("//:protoc-gen-zeb"),
            executable = True,
            cfg = "exec",
        ),
    },
)

def zeb_cc_proto_library(name, deps, cc_deps = [], alwayslink = True, **kwargs):
    """C++ code of marked .proto files, with the scaffolding inserted.

    Use it instead of cc_proto_library for these protos, never beside it in
    one binary: both would register the same .proto ("File already exists in
    database" at start-up).

    Args:
      name: the cc_library; `#include "<import path>.pb.h"` reaches its
        headers, as with cc_proto_library.
      deps: proto_library targets; the direct sources of each get code, in
        one protoc run per target.
      cc_deps: what the generated code includes and links besides protobuf
        and the option schema: the RPC, base, logging and serving libraries,
        and the cc_proto_library (or zeb_cc_proto_library) of each .proto
        that these import.
      alwayslink: kept True, each server class registers itself when the
        binary starts even when nothing else refers to its object file: a
        static link would otherwise drop it.
      **kwargs: passed to the cc_library (visibility, testonly, tags, copts,
        ...).
    """
    gen = name + "_zeb_gen"
    gen_kwargs = {k: kwargs[k] for k in ["testonly", "tags", "compatible_with", "restricted_to"] if k in kwargs}
    _zeb_cc_proto_gen(
        name = gen,
        deps = deps,
        library = name,
        visibility = ["//visibility:private"],
        **gen_kwargs
    )
    native.filegroup(
        name = name + "_zeb_hdrs",
        srcs = [":" + gen],
        output_group = "zeb_hdrs",
        visibility = ["//visibility:private"],
        **gen_kwargs
    )
    native.filegroup(
        name = name + "_zeb_srcs",
        srcs = [":" + gen],
        output_group = "zeb_srcs",
        visibility = ["//visibility:private"],
        **gen_kwargs
    )
    cc_library(
        name = name,
        srcs = [":" + name + "_zeb_srcs"],
        hdrs = [":" + name + "_zeb_hdrs"],
        strip_include_prefix = "_zeb/" + name,
        alwayslink = alwayslink,
        deps = cc_deps + [
            Label("//:zeb_option_cc_proto"),
            Label("@com_google_protobuf//:protobuf"),
        ],
        **kwargs
    )
