"""zeb_cc_proto_library: the C++ scaffolding of marked .proto files, as a cc_library.

    load("@zeb_codegen//bazel:defs.bzl", "zeb_cc_proto_library")

    zeb_cc_proto_library(
        name = "rank_zeb",
        deps = [":rank_proto"],     # proto_library targets: their direct sources get code
        standalone = True,          # files of the plugin's own on top of cc_proto_library
        cc_deps = [":framework"],   # the RPC, base, logging and serving libraries
    )

With standalone = True, each proto_library of `deps` gets one protoc action
that runs the plugin alone (--zeb_out=standalone:...), which writes
<import path>.zeb.pb.h and .zeb.pb.cc; the messages come from the
cc_proto_library of the same proto_library, so a binary has one compilation
of each .proto however many libraries use its messages.

With standalone = False (the default, kept for existing users), each
proto_library gets one protoc action with --cpp_out and --zeb_out into one
directory, and the library holds its own copy of the messages' code with the
scaffolding inserted into <import path>.pb.h and .pb.cc: protoc applies an
insertion only to a file written by the same invocation into the same output
directory, after --cpp_out, so no cc_proto_library can carry it.
"""

load("@com_google_protobuf//bazel:cc_proto_library.bzl", "cc_proto_library")
load("@com_google_protobuf//bazel/common:proto_info.bzl", "ProtoInfo")
load("@rules_cc//cc:defs.bzl", "cc_library")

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
# it as the file's import path, so no root may come before one below it. As
# protobuf's proto_common orders them: the _virtual_imports roots of
# proto_library targets with strip_import_prefix or import_prefix
# (bazel-out/<cfg>/bin[/external/<repo>]/<package>/_virtual_imports/<name>);
# the generated roots of other repositories (bazel-out/<cfg>/bin/external/<repo>);
# the generated root of the main repository and the source roots of other
# repositories (bazel-out/<cfg>/bin, external/<repo>); the execution root last.
def _virtual_root(path):
    return "-I" + path if path.count("/") > 4 else None

def _repository_generated_root(path):
    return "-I" + path if path.count("/") > 2 and path.count("/") <= 4 else None

def _main_generated_or_repository_root(path):
    return "-I" + path if path.count("/") <= 2 and path != "." else None

def _zeb_cc_proto_gen_impl(ctx):
    hdrs = []
    srcs = []
    plugin = ctx.attr._plugin[DefaultInfo].files_to_run
    suffix = ".zeb.pb" if ctx.attr.standalone else ".pb"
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

            # Declared below this target, not beside the .proto: the
            # cc_proto_library of the same proto_library writes there.
            hdr = ctx.actions.declare_file("_zeb/%s/%s%s.h" % (ctx.attr.library, base, suffix))
            cc = ctx.actions.declare_file("_zeb/%s/%s%s.cc" % (ctx.attr.library, base, suffix))
            hdrs.append(hdr)
            srcs.append(cc)
            outputs.extend([hdr, cc])
            if out_dir == None:
                out_dir = hdr.path[:-len("/%s%s.h" % (base, suffix))]

        args = ctx.actions.args()
        args.use_param_file(param_file_arg = "@%s")
        args.set_param_file_format("multiline")
        args.add(plugin.executable, format = "--plugin=protoc-gen-zeb=%s")
        if ctx.attr.standalone:
            args.add(out_dir, format = "--zeb_out=standalone:%s")
        else:
            # One invocation, one output directory string, --cpp_out first:
            # protoc inserts only into files it writes in the same run.
            args.add(out_dir, format = "--cpp_out=%s")
            args.add(out_dir, format = "--zeb_out=%s")

        # The .proto sources themselves, not descriptor sets: protoc parses
        # them, so the plugin's errors (and protoc's) name line and column.
        args.add_all(info.transitive_proto_path, map_each = _virtual_root)
        args.add_all(info.transitive_proto_path, map_each = _repository_generated_root)
        args.add_all(info.transitive_proto_path, map_each = _main_generated_or_repository_root)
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
        "standalone": attr.bool(default = False),
        "_plugin": attr.label(
            default = Label("//:protoc-gen-zeb"),
            executable = True,
            cfg = "exec",
        ),
        "_protoc": attr.label(
            default = Label("@com_google_protobuf//:protoc"),
            executable = True,
            cfg = "exec",
        ),
    },
)

def zeb_cc_proto_library(
        name,
        deps,
        cc_deps = [],
        standalone = False,
        cc_proto_deps = None,
        alwayslink = True,
        **kwargs):
    """The scaffolding of marked .proto files as a cc_library.

    Args:
      name: the cc_library. With standalone, `#include "<import path>.zeb.pb.h"`
        reaches the plugin's classes (that header includes the messages'
        "<import path>.pb.h"); without, `#include "<import path>.pb.h"`
        reaches the messages with the classes inserted.
      deps: proto_library targets; the direct sources of each get code, in
        one protoc run per target.
      cc_deps: what the generated code includes and links besides protobuf,
        the option schema and (with standalone) the messages: the RPC, base,
        logging and serving libraries. Without standalone, also the
        cc_proto_library (or zeb_cc_proto_library) of each .proto that these
        import.
      standalone: True runs the plugin alone and stacks its files on the
        cc_proto_library of `deps`; a binary may link this library beside
        any cc_proto_library of these .proto files or of files importing
        them. False (the default) inserts into a copy of protoc's files of
        its own, never to be linked beside the cc_proto_library of the same
        .proto.
      cc_proto_deps: with standalone, the cc_proto_library targets over the
        proto_library targets of `deps`, one each, if the workspace has them;
        left out, the macro makes them (`<name>_cc_proto_<n>`). Either way
        they link the code that protobuf's aspect generates once per
        proto_library.
      alwayslink: kept True, each server class registers itself when the
        binary starts even when nothing else refers to its object file: a
        static link would otherwise drop it.
      **kwargs: passed to the cc_library (visibility, testonly, tags, copts,
        ...).
    """
    gen = name + "_zeb_gen"
    gen_kwargs = {k: kwargs[k] for k in ["testonly", "tags", "compatible_with", "restricted_to"] if k in kwargs}
    messages = []
    if standalone:
        if cc_proto_deps == None:
            for index, dep in enumerate(deps):
                cc_proto_library(
                    name = "%s_cc_proto_%d" % (name, index),
                    deps = [dep],
                    visibility = ["//visibility:private"],
                    **gen_kwargs
                )
                messages.append(":%s_cc_proto_%d" % (name, index))
        elif len(cc_proto_deps) != len(deps):
            fail("zeb_cc_proto_library %s: cc_proto_deps needs one cc_proto_library for each of the %d proto_library targets of deps" % (name, len(deps)))
        else:
            messages = cc_proto_deps
    elif cc_proto_deps != None:
        fail("zeb_cc_proto_library %s: cc_proto_deps needs standalone = True" % name)

    _zeb_cc_proto_gen(
        name = gen,
        deps = deps,
        library = name,
        standalone = standalone,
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
        deps = messages + cc_deps + [
            Label("//:zeb_option_cc_proto"),
            Label("@com_google_protobuf//:protobuf"),
        ],
        **kwargs
    )
