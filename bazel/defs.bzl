"""zeb_cc_proto_library: the C++ scaffolding of marked .proto files, as a C++ library.

    load("@zeb_codegen//bazel:defs.bzl", "zeb_cc_proto_library")

    zeb_cc_proto_library(
        name = "rank_zeb",
        deps = [":rank_proto"],     # proto_library targets: their direct sources get code
        standalone = True,          # files of the plugin's own on top of cc_proto_library
    )

with the RPC, base, logging and serving libraries that the generated code
compiles against named once for the build, in .bazelrc:

    build --@zeb_codegen//bazel:framework=//third_party:framework

As protobuf's cc_proto_library does, the rule leaves the work to an aspect
over proto_library: for each proto_library, one protoc action (mnemonic
ZebProtoc) writes the plugin's files and one compilation makes their
library, however many zeb_cc_proto_library targets, in any packages, name it
(or reach it through a proto_library without sources); each target links
the libraries of the proto_library targets it names.

With standalone = True, the plugin writes <import path>.zeb.pb.h and
.zeb.pb.cc beside the .proto (--zeb_out=standalone:...), and the library
links the messages of the cc_proto_library of the same proto_library, so a
binary holds one compilation of each .proto however many libraries use its
messages. The same protoc action writes the messages' headers with plain
--cpp_out into a folder of the aspect's own (_zeb_messages/<proto_library>/)
to compile the plugin's files against: Bazel 4's cc_proto_library keeps the
headers it writes out of reach of other aspects. Those are byte for byte the
headers of cc_proto_library with protobuf's own C++ toolchain, and no user
of the library sees them.

With standalone = False (the default, kept for existing users), protoc
writes the messages with the scaffolding inserted, <import path>.pb.h and
.pb.cc, in one action with --cpp_out and --zeb_out into one folder
(_zeb/<proto_library>/): protoc applies an insertion only to a file written
by the same invocation into the same output directory, after --cpp_out, so
no cc_proto_library can carry it. These files replace the cc_proto_library
of the same .proto, which a binary must then not link: the rule refuses a
cc_deps that brings it.

The aspects run protoc through protobuf's proto_common.compile with the
plugin as a proto_lang_toolchain (//bazel:standalone_toolchain,
//bazel:inserted_toolchain), and compile with rules_cc's cc_common.
"""

load("@com_google_protobuf//bazel:cc_proto_library.bzl", "cc_proto_library")
load("@com_google_protobuf//bazel/common:proto_common.bzl", "proto_common")
load("@com_google_protobuf//bazel/common:proto_info.bzl", "ProtoInfo")
load("@com_google_protobuf//bazel/common:proto_lang_toolchain_info.bzl", "ProtoLangToolchainInfo")
load("@rules_cc//cc:find_cc_toolchain.bzl", "find_cc_toolchain")
load("@rules_cc//cc/common:cc_common.bzl", "cc_common")
load("@rules_cc//cc/common:cc_info.bzl", "CcInfo")

_ZebInfo = provider(
    doc = "What the aspect made of one proto_library.",
    fields = {
        "cc_info": "CcInfo: the plugin's library (and, inserted, the messages); for a proto_library without sources, those of its deps",
        "compilation_outputs": "the object files of the library, or None",
        "files": "depset of the generated files and the library's files",
        "headers": "CcInfo: the headers that compiling an importer's files needs",
        "messages": "dict from path to import path of each header of messages that the library compiles itself (inserted only)",
        "name": "the name of the library's compilation",
    },
)

def _root(file, import_path):
    """The folder that holds `file` under the import path `import_path`."""
    return file.path[:-len(import_path) - 1]

def _zeb_aspect_impl(target, ctx, standalone):
    proto_info = target[ProtoInfo]
    toolchain = ctx.attr._toolchain[ProtoLangToolchainInfo]
    deps = [dep[_ZebInfo] for dep in getattr(ctx.rule.attr, "deps", []) if _ZebInfo in dep]
    dep_headers = [dep.headers for dep in deps]
    if not proto_common.experimental_should_generate_code(proto_info, toolchain, "zeb_cc_proto_library", target.label):
        # No sources (the library is that of its deps, as cc_proto_library
        # has it), or protos whose C++ the runtime links: protobuf's
        # well-known types and the option schema.
        forwarded = deps if not proto_info.direct_sources else []
        messages = {}
        for dep in forwarded:
            messages.update(dep.messages)
        return [_ZebInfo(
            cc_info = cc_common.merge_cc_infos(cc_infos = [dep.cc_info for dep in forwarded]),
            compilation_outputs = None,
            files = depset(transitive = [dep.files for dep in forwarded]),
            headers = cc_common.merge_cc_infos(cc_infos = dep_headers),
            messages = messages,
            name = None,
        )]
    if ctx.attr._framework.label == Label("//bazel:no_framework"):
        fail(("zeb_cc_proto_library: no framework for %s: the plugin's files are compiled once per " +
              "proto_library, against the RPC, base, logging and serving libraries that one flag names " +
              "for the build: add `build --@zeb_codegen//bazel:framework=<their cc_library>` to .bazelrc " +
              "(docs/bazel.md)") % target.label)

    bases = [proto_common.get_import_path(src)[:-len(".proto")] for src in proto_info.direct_sources]
    additional_args = ctx.actions.args()
    private_headers = []
    messages_dir = None
    if standalone:
        hdrs = proto_common.declare_generated_files(ctx.actions, proto_info, ".zeb.pb.h")
        srcs = proto_common.declare_generated_files(ctx.actions, proto_info, ".zeb.pb.cc")
        out_dir = _root(hdrs[0], bases[0] + ".zeb.pb.h")
        private_headers = [
            ctx.actions.declare_file("_zeb_messages/%s/%s.pb.h" % (target.label.name, base))
            for base in bases
        ]
        messages_dir = _root(private_headers[0], bases[0] + ".pb.h")
        additional_args.add(messages_dir, format = "--cpp_out=%s")
        name = target.label.name + "_zeb"
    else:
        hdrs = [ctx.actions.declare_file("_zeb/%s/%s.pb.h" % (target.label.name, base)) for base in bases]
        srcs = [ctx.actions.declare_file("_zeb/%s/%s.pb.cc" % (target.label.name, base)) for base in bases]
        out_dir = _root(hdrs[0], bases[0] + ".pb.h")

        # The toolchain's command line is --cpp_out=<dir>; the plugin's own
        # comes after it, into the same folder, so that protoc runs it on
        # the files the C++ generator has written.
        additional_args.add(out_dir, format = "--zeb_out=%s")
        name = target.label.name + "_zeb_inserted"

    # The .proto sources themselves, not descriptor sets: protoc parses
    # them, so the plugin's errors (and protoc's) name line and column.
    proto_common.compile(
        actions = ctx.actions,
        proto_info = proto_info,
        proto_lang_toolchain_info = toolchain,
        generated_files = hdrs + srcs + private_headers,
        plugin_output = out_dir,
        additional_args = additional_args,
    )

    runtime = toolchain.runtime[CcInfo]
    exported = cc_common.create_compilation_context(
        headers = depset(hdrs),
        includes = depset([out_dir]),
    )
    if standalone:
        headers = CcInfo(compilation_context = cc_common.create_compilation_context(
            headers = depset(private_headers),
            includes = depset([messages_dir]),
        ))
    else:
        headers = CcInfo(compilation_context = exported)
    cc_toolchain = find_cc_toolchain(ctx)
    feature_configuration = cc_common.configure_features(
        ctx = ctx,
        cc_toolchain = cc_toolchain,
        requested_features = ctx.features,
        unsupported_features = ctx.disabled_features + ["parse_headers", "layering_check"],
    )
    _, compilation_outputs = cc_common.compile(
        actions = ctx.actions,
        feature_configuration = feature_configuration,
        cc_toolchain = cc_toolchain,
        name = name,
        srcs = srcs,
        public_hdrs = hdrs,
        # The messages' headers of the aspect's own first: outside a sandbox,
        # out_dir may also hold those of cc_proto_library.
        includes = ([messages_dir] if standalone else []) + [out_dir],
        compilation_contexts = [headers.compilation_context] + [h.compilation_context for h in dep_headers] +
                               [runtime.compilation_context],
    )

    # Kept whole (alwayslink): each server class and stub registers itself
    # from a static initialiser that nothing refers to, which a static link
    # of a plain library would drop.
    linking_context, linking_outputs = cc_common.create_linking_context_from_compilation_outputs(
        actions = ctx.actions,
        feature_configuration = feature_configuration,
        cc_toolchain = cc_toolchain,
        compilation_outputs = compilation_outputs,
        linking_contexts = [runtime.linking_context],
        name = name,
        alwayslink = True,
        disallow_dynamic_library = not cc_common.is_enabled(
            feature_configuration = feature_configuration,
            feature_name = "supports_dynamic_linker",
        ),
    )
    library = linking_outputs.library_to_link
    library_files = [f for f in [
        library.static_library,
        library.pic_static_library,
        library.resolved_symlink_dynamic_library or library.dynamic_library,
    ] if f] if library else []
    return [_ZebInfo(
        cc_info = CcInfo(compilation_context = exported, linking_context = linking_context),
        compilation_outputs = compilation_outputs,
        files = depset(hdrs + srcs + library_files),
        headers = cc_common.merge_cc_infos(cc_infos = [headers] + dep_headers),
        messages = {} if standalone else {h.path: base + ".pb.h" for h, base in zip(hdrs, bases)},
        name = name,
    )]

def _zeb_standalone_aspect_impl(target, ctx):
    return _zeb_aspect_impl(target, ctx, standalone = True)

def _zeb_inserted_aspect_impl(target, ctx):
    return _zeb_aspect_impl(target, ctx, standalone = False)

def _zeb_aspect(standalone):
    return aspect(
        implementation = _zeb_standalone_aspect_impl if standalone else _zeb_inserted_aspect_impl,
        attr_aspects = ["deps"],
        required_providers = [ProtoInfo],
        provides = [_ZebInfo],
        fragments = ["cpp"],
        toolchains = ["@bazel_tools//tools/cpp:toolchain_type"],
        attrs = {
            "_cc_toolchain": attr.label(default = Label("@rules_cc//cc:current_cc_toolchain")),
            "_framework": attr.label(default = Label("//bazel:framework")),
            "_toolchain": attr.label(
                default = Label("//bazel:standalone_toolchain" if standalone else "//bazel:inserted_toolchain"),
                providers = [ProtoLangToolchainInfo],
            ),
        },
    )

_zeb_standalone_aspect = _zeb_aspect(standalone = True)
_zeb_inserted_aspect = _zeb_aspect(standalone = False)

def _own_library(ctx, info):
    """The objects of the aspect's library, in a library of this target that is not kept whole."""
    cc_toolchain = find_cc_toolchain(ctx)
    feature_configuration = cc_common.configure_features(
        ctx = ctx,
        cc_toolchain = cc_toolchain,
        requested_features = ctx.features,
        unsupported_features = ctx.disabled_features,
    )
    linking_context, _ = cc_common.create_linking_context_from_compilation_outputs(
        actions = ctx.actions,
        feature_configuration = feature_configuration,
        cc_toolchain = cc_toolchain,
        compilation_outputs = info.compilation_outputs,
        name = "%s_%s" % (ctx.label.name, info.name),
        alwayslink = False,
        disallow_dynamic_library = True,
    )
    return CcInfo(compilation_context = info.cc_info.compilation_context, linking_context = linking_context)

def _refuse_messages_twice(ctx, infos):
    """Fails where cc_deps bring the cc_proto_library C++ of a .proto whose messages the library compiles itself."""
    own = {}
    for info in infos:
        own.update(info.messages)
    if not own:
        return
    suffixes = ["/" + path for path in own.values()]
    for dep in ctx.attr.cc_deps:
        for header in dep[CcInfo].compilation_context.headers.to_list():
            if header.is_source or header.path in own:
                continue
            for suffix in suffixes:
                if header.path.endswith(suffix):
                    fail(("%s links another compilation of %s.proto (its header %s), whose messages " +
                          "this library compiles itself with the plugin's classes inserted " +
                          "(standalone = False): a binary would hold both. Leave that .proto's " +
                          "cc_proto_library out of cc_deps, or use standalone = True, whose library " +
                          "links it") % (dep.label, suffix[1:-len(".pb.h")], header.short_path), attr = "cc_deps")

def _zeb_library_impl(ctx):
    infos = [dep[_ZebInfo] for dep in ctx.attr.deps]
    if not ctx.attr._standalone:
        _refuse_messages_twice(ctx, infos)
    if ctx.attr.alwayslink:
        own = [info.cc_info for info in infos]
    else:
        own = [_own_library(ctx, info) for info in infos if info.compilation_outputs]
        own += [info.cc_info for info in infos if not info.compilation_outputs]
    return [
        DefaultInfo(files = depset(transitive = [info.files for info in infos])),
        cc_common.merge_cc_infos(cc_infos = own + [
            dep[CcInfo]
            for dep in ctx.attr.cc_proto_deps + ctx.attr.cc_deps + [ctx.attr._runtime]
        ]),
    ]

def _zeb_library(standalone):
    return rule(
        implementation = _zeb_library_impl,
        attrs = {
            "alwayslink": attr.bool(default = True),
            "cc_deps": attr.label_list(providers = [CcInfo]),
            "cc_proto_deps": attr.label_list(providers = [CcInfo]),
            "deps": attr.label_list(
                aspects = [_zeb_standalone_aspect if standalone else _zeb_inserted_aspect],
                providers = [ProtoInfo],
                mandatory = True,
            ),
            "_standalone": attr.bool(default = standalone),
            "_cc_toolchain": attr.label(default = Label("@rules_cc//cc:current_cc_toolchain")),
            "_runtime": attr.label(default = Label("//bazel:runtime"), providers = [CcInfo]),
        },
        fragments = ["cpp"],
        toolchains = ["@bazel_tools//tools/cpp:toolchain_type"],
        provides = [CcInfo],
    )

_zeb_standalone_library = _zeb_library(standalone = True)
_zeb_inserted_library = _zeb_library(standalone = False)

def zeb_cc_proto_library(
        name,
        deps,
        cc_deps = [],
        standalone = False,
        cc_proto_deps = None,
        alwayslink = True,
        **kwargs):
    """The scaffolding of marked .proto files as a C++ library.

    Args:
      name: the library; a dependency of cc_library, cc_binary and cc_test
        like any. With standalone, `#include "<import path>.zeb.pb.h"`
        reaches the plugin's classes (that header includes the messages'
        "<import path>.pb.h"); without, `#include "<import path>.pb.h"`
        reaches the messages with the classes inserted.
      deps: proto_library targets; the direct sources of each get code (for
        one without sources, those of its deps), generated and compiled once
        per proto_library for every zeb_cc_proto_library of the build.
      cc_deps: more libraries that the library links. Without standalone,
        the C++ of the .proto files that these import: their
        cc_proto_library, or the zeb_cc_proto_library of a marked one. The
        RPC, base, logging and serving libraries are the build's
        --@zeb_codegen//bazel:framework.
      standalone: True runs the plugin alone and stacks its files on the
        cc_proto_library of `deps`; a binary may link this library beside
        any cc_proto_library of these .proto files or of files importing
        them. False (the default) inserts into protoc's files, one
        compilation per proto_library that replaces its cc_proto_library:
        never link the two into one binary.
      cc_proto_deps: with standalone, the cc_proto_library targets over the
        proto_library targets of `deps`, one each, if the workspace has them;
        left out, the macro makes them (`<name>_cc_proto_<n>`). Either way
        they link the code that protobuf's aspect generates once per
        proto_library.
      alwayslink: kept True, each server class registers itself when the
        binary starts even when nothing else refers to its object file: a
        static link would otherwise drop it. False links the same objects
        from a library of this target's own that a static link may drop;
        never link it beside another zeb_cc_proto_library of the same
        proto_library.
      **kwargs: the attributes every rule has (visibility, testonly, tags,
        features, ...).
    """
    messages = []
    if standalone:
        if cc_proto_deps == None:
            common = {k: kwargs[k] for k in ["testonly", "tags", "compatible_with", "restricted_to"] if k in kwargs}
            for index, dep in enumerate(deps):
                cc_proto_library(
                    name = "%s_cc_proto_%d" % (name, index),
                    deps = [dep],
                    visibility = ["//visibility:private"],
                    **common
                )
                messages.append(":%s_cc_proto_%d" % (name, index))
        elif len(cc_proto_deps) != len(deps):
            fail("zeb_cc_proto_library %s: cc_proto_deps needs one cc_proto_library for each of the %d proto_library targets of deps" % (name, len(deps)))
        else:
            messages = cc_proto_deps
    elif cc_proto_deps != None:
        fail("zeb_cc_proto_library %s: cc_proto_deps needs standalone = True" % name)

    library = _zeb_standalone_library if standalone else _zeb_inserted_library
    library(
        name = name,
        deps = deps,
        cc_deps = cc_deps,
        cc_proto_deps = messages,
        alwayslink = alwayslink,
        **kwargs
    )
