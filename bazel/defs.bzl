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
over proto_library, whose results carry those of the proto_library targets
below: for each proto_library whose files may mark a service (it has
@zeb_codegen//:zeb_option_proto among its deps), one protoc action (mnemonic
ZebProtoc) writes the plugin's files and one compilation makes their
library, however many zeb_cc_proto_library targets, in any packages, name it
or reach it through their imports. The messages are always those of
cc_proto_library, compiled once by protobuf's own aspect, so a binary holds
one compilation of each .proto whichever libraries and flavours use it.

With standalone = True, the library gives the plugin's own
<import path>.zeb.pb.h (which includes the messages' <import path>.pb.h) and
links the classes and the messages. With standalone = False (the default,
kept for existing users), it gives <import path>.pb.h with the plugin's
classes inserted instead of protoc's own, and links the same: the classes
are the same text in both files, and the inserted .pb.cc is not compiled.

protoc applies an insertion only to a file that the same invocation writes
into the same output directory, after --cpp_out; the ZebProtoc action
therefore writes, in one protoc run, the standalone files beside the .proto
(--zeb_out=standalone:...), the inserted ones into _zeb/<proto_library>/
(--cpp_out and --zeb_out there), and plain headers of the messages into
_zeb_messages/<proto_library>/ for the plugin's files to compile against:
Bazel 4's cc_proto_library keeps the headers it writes out of reach of other
aspects, and those copies are byte for byte its own.

The aspect runs protoc through protobuf's proto_common.compile with the
plugin as a proto_lang_toolchain (//bazel:toolchain), and compiles with
rules_cc's cc_common.
"""

load("@com_google_protobuf//bazel:cc_proto_library.bzl", "cc_proto_library")
load("@com_google_protobuf//bazel/common:proto_common.bzl", "proto_common")
load("@com_google_protobuf//bazel/common:proto_info.bzl", "ProtoInfo")
load("@com_google_protobuf//bazel/common:proto_lang_toolchain_info.bzl", "ProtoLangToolchainInfo")
load("@rules_cc//cc:find_cc_toolchain.bzl", "find_cc_toolchain")
load("@rules_cc//cc/common:cc_common.bzl", "cc_common")
load("@rules_cc//cc/common:cc_info.bzl", "CcInfo")

_ZebInfo = provider(
    doc = "What the aspect made of one proto_library and of the proto_library targets below it.",
    fields = {
        "classes": "CcInfo: the plugin's libraries of the marked proto_library targets, with their .zeb.pb.h",
        "files": "depset of the generated files and the libraries' files",
        "inserted": "CcInfo: the headers with the plugin's classes inserted, <import path>.pb.h, of the marked ones",
        "marked": "depset of the labels of the marked proto_library targets",
        "objects": "depset of the object files of their libraries",
        "pic_objects": "depset of the position-independent object files of their libraries",
        "private": "depset of the copies of the messages' headers that the plugin's files compile against",
        "private_roots": "depset of the folders those copies sit under by import path",
        "schema": "whether a .proto that imports this proto_library may import zeb_option.proto: this is the schema's, or a proto_library without sources that reaches it",
    },
)

def _root(file, import_path):
    """The folder that holds `file` under the import path `import_path`."""
    return file.path[:-len(import_path) - 1]

def _merge(infos, **fields):
    """A _ZebInfo of `infos` together, with `fields` set or added to."""
    merged = {
        "classes": cc_common.merge_cc_infos(cc_infos = [info.classes for info in infos]),
        "files": depset(transitive = [info.files for info in infos]),
        "inserted": cc_common.merge_cc_infos(cc_infos = [info.inserted for info in infos]),
        "marked": depset(transitive = [info.marked for info in infos]),
        "objects": depset(transitive = [info.objects for info in infos]),
        "pic_objects": depset(transitive = [info.pic_objects for info in infos]),
        "private": depset(transitive = [info.private for info in infos]),
        "private_roots": depset(transitive = [info.private_roots for info in infos]),
        "schema": False,
    }
    merged.update(fields)
    return _ZebInfo(**merged)

def _include_flags(cc_toolchain, quote, angle, system):
    """Include options in the given order, in the syntax of the toolchain's compiler."""
    if cc_toolchain.compiler in ["msvc-cl", "clang-cl"]:
        return ["/I" + path for path in quote + angle + system]
    flags = []
    for path in quote:
        flags += ["-iquote", path]
    for path in angle:
        flags.append("-I" + path)
    for path in system:
        flags += ["-isystem", path]
    return flags

def _compile(target, ctx, hdrs, srcs, out_dir, private, private_roots, name):
    """The plugin's library of one proto_library: its objects, and the CcInfo users see."""
    runtime = ctx.attr._toolchain[ProtoLangToolchainInfo].runtime[CcInfo]
    cc_toolchain = find_cc_toolchain(ctx)

    # The plugin's files include the messages' headers by import path, and
    # the copies must be the ones found. Bazel's own include options start
    # with the execution root and bazel-out/<cfg>/bin, where, without a
    # sandbox, cc_proto_library's headers of the same names may sit (those
    # of every .proto outside _virtual_imports): in their place (the
    # toolchain's include_paths feature is off) the copies' folders come
    # first, so that the compilation includes only the headers it declares.
    runtime_context = runtime.compilation_context
    repository = target.label.workspace_root
    flags = _include_flags(
        cc_toolchain,
        quote = private_roots.to_list() + [out_dir, repository or ".", ctx.bin_dir.path + ("/" + repository if repository else "")] +
                runtime_context.quote_includes.to_list(),
        angle = runtime_context.includes.to_list(),
        system = runtime_context.system_includes.to_list(),
    )
    feature_configuration = cc_common.configure_features(
        ctx = ctx,
        cc_toolchain = cc_toolchain,
        requested_features = ctx.features,
        unsupported_features = ctx.disabled_features + ["parse_headers", "layering_check", "include_paths"],
    )
    _, compilation_outputs = cc_common.compile(
        actions = ctx.actions,
        feature_configuration = feature_configuration,
        cc_toolchain = cc_toolchain,
        name = name,
        srcs = srcs,
        public_hdrs = hdrs,
        user_compile_flags = flags,
        compilation_contexts = [
            cc_common.create_compilation_context(headers = private),
            runtime_context,
        ],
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
    classes = CcInfo(
        compilation_context = cc_common.create_compilation_context(
            headers = depset(hdrs),
            includes = depset([out_dir]),
        ),
        linking_context = linking_context,
    )
    return classes, compilation_outputs, library_files

def _zeb_aspect_impl(target, ctx):
    proto_info = target[ProtoInfo]
    deps = [dep[_ZebInfo] for dep in getattr(ctx.rule.attr, "deps", []) if _ZebInfo in dep]
    if target.label == ctx.attr._schema.label:
        return [_merge([], schema = True)]
    if not proto_info.direct_sources:
        # A proto_library without sources is that of its deps, as
        # cc_proto_library has it.
        return [_merge(deps, schema = any([dep.schema for dep in deps]))]
    provided = {src.path: None for src in ctx.attr._provided[ProtoInfo].transitive_sources.to_list()}
    runtime_sources = [src for src in proto_info.direct_sources if src.path in provided]
    if runtime_sources:
        # protobuf's well-known types: their C++ is the runtime's.
        if len(runtime_sources) != len(proto_info.direct_sources):
            fail(("The 'srcs' attribute of '%s' contains protos whose C++ protobuf's runtime links (%s), " +
                  "in addition to others: separate '%s' into 2 proto_library rules.") % (
                target.label,
                ", ".join([src.short_path for src in runtime_sources]),
                target.label,
            ))
        return [_merge([])]

    bases = [proto_common.get_import_path(src)[:-len(".proto")] for src in proto_info.direct_sources]
    name = target.label.name
    private = []
    for base in bases:
        private += [ctx.actions.declare_file("_zeb_messages/%s/%s.pb%s" % (name, base, ext)) for ext in [".h", ".cc"]]
    private_root = _root(private[0], bases[0] + ".pb.h")
    private_headers = [f for f in private if f.extension == "h"]
    messages_toolchain = ctx.attr._messages_toolchain[ProtoLangToolchainInfo]
    additional_args = ctx.actions.args()
    additional_args.add(private_root, format = messages_toolchain.out_replacement_format_flag)
    private_info = {
        "private": depset(private_headers, transitive = [dep.private for dep in deps]),
        "private_roots": depset([private_root], transitive = [dep.private_roots for dep in deps]),
    }

    if not any([dep.schema for dep in deps]):
        # Nothing here imports zeb_option.proto, so no service is marked:
        # no plugin run, only protoc's own headers of the messages, which the
        # plugin's files of an importer compile against (see above).
        proto_common.compile(
            actions = ctx.actions,
            proto_info = proto_info,
            proto_lang_toolchain_info = messages_toolchain,
            generated_files = private,
            additional_args = additional_args,
        )
        return [_merge(deps, **private_info)]

    toolchain = ctx.attr._toolchain[ProtoLangToolchainInfo]
    hdrs = proto_common.declare_generated_files(ctx.actions, proto_info, ".zeb.pb.h")
    srcs = proto_common.declare_generated_files(ctx.actions, proto_info, ".zeb.pb.cc")
    inserted = []
    for base in bases:
        inserted += [ctx.actions.declare_file("_zeb/%s/%s.pb%s" % (name, base, ext)) for ext in [".h", ".cc"]]
    inserted_root = _root(inserted[0], bases[0] + ".pb.h")
    inserted_headers = [f for f in inserted if f.extension == "h"]

    # The toolchain's --zeb_out=standalone:<the folder of the .proto's
    # outputs> is proto_common's (output_files = "multiple"). The other
    # folders are the aspect's own, so it names them: the inserted pair in
    # one Args, --cpp_out before --zeb_out, wherever proto_common puts it.
    additional_args.add(inserted_root, format = messages_toolchain.out_replacement_format_flag)
    additional_args.add(inserted_root, format = "--zeb_out=%s")

    # The .proto sources themselves, not descriptor sets: protoc parses
    # them, so the plugin's errors (and protoc's) name line and column.
    proto_common.compile(
        actions = ctx.actions,
        proto_info = proto_info,
        proto_lang_toolchain_info = toolchain,
        generated_files = hdrs + srcs + private + inserted,
        additional_args = additional_args,
    )
    classes, compilation_outputs, library_files = _compile(
        target,
        ctx,
        hdrs = hdrs,
        srcs = srcs,
        out_dir = _root(hdrs[0], bases[0] + ".zeb.pb.h"),
        private = private_info["private"],
        private_roots = private_info["private_roots"],
        name = name + "_zeb",
    )
    return [_merge(
        deps + [struct(
            classes = classes,
            files = depset(hdrs + srcs + inserted + library_files),
            inserted = CcInfo(compilation_context = cc_common.create_compilation_context(
                headers = depset(inserted_headers),
                includes = depset([inserted_root]),
            )),
            marked = depset([target.label]),
            objects = depset(compilation_outputs.objects),
            pic_objects = depset(compilation_outputs.pic_objects),
            private = depset(),
            private_roots = depset(),
        )],
        **private_info
    )]

_zeb_aspect = aspect(
    implementation = _zeb_aspect_impl,
    attr_aspects = ["deps"],
    required_providers = [ProtoInfo],
    provides = [_ZebInfo],
    fragments = ["cpp"],
    toolchains = ["@bazel_tools//tools/cpp:toolchain_type"],
    attrs = {
        "_cc_toolchain": attr.label(default = Label("@rules_cc//cc:current_cc_toolchain")),
        "_messages_toolchain": attr.label(
            default = Label("//bazel:messages_toolchain"),
            providers = [ProtoLangToolchainInfo],
        ),
        "_provided": attr.label(default = Label("//bazel:provided_by_runtime"), providers = [ProtoInfo]),
        "_schema": attr.label(default = Label("//:zeb_option_proto"), providers = [ProtoInfo]),
        "_toolchain": attr.label(
            default = Label("//bazel:toolchain"),
            providers = [ProtoLangToolchainInfo],
        ),
    },
)

def _own_library(ctx, classes, objects, pic_objects):
    """The classes' objects, in a library of this target that is not kept whole."""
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
        compilation_outputs = cc_common.create_compilation_outputs(objects = objects, pic_objects = pic_objects),
        name = ctx.label.name + "_zeb",
        alwayslink = False,
        disallow_dynamic_library = True,
    )
    return CcInfo(compilation_context = classes.compilation_context, linking_context = linking_context)

def _protoc_header(header, marked):
    """Whether `header` is one that protoc's C++ generator wrote for a marked proto_library, not the aspect."""
    return (not header.is_source and header.owner in marked and header.basename.endswith(".pb.h") and
            not header.basename.endswith(".zeb.pb.h") and "/_zeb/" not in header.path and
            "/_zeb_messages/" not in header.path)

def _without_marked_headers(cc_info, marked):
    """cc_info, with the headers of the marked .proto files and their folders taken out of its compilation context."""
    context = cc_info.compilation_context
    kept, dropped = [], []
    for header in context.headers.to_list():
        (dropped if _protoc_header(header, marked) else kept).append(header)
    if not dropped:
        return cc_info

    # A folder on the include path that holds only headers taken out goes
    # too (a proto_library's _virtual_includes), so that no stale copy of
    # them is found there either.
    holds = {path: [] for path in context.includes.to_list()}
    for header, state in [(h, "kept") for h in kept] + [(h, "dropped") for h in dropped]:
        folder = header.dirname
        for _ in range(header.path.count("/")):
            if folder in holds:
                holds[folder].append(state)
            folder = folder.rpartition("/")[0]
    return CcInfo(
        compilation_context = cc_common.create_compilation_context(
            headers = depset(kept),
            includes = depset([path for path, states in holds.items() if "kept" in states or not states]),
            quote_includes = context.quote_includes,
            system_includes = context.system_includes,
            framework_includes = context.framework_includes,
            defines = context.defines,
        ),
        linking_context = cc_info.linking_context,
    )

def _refuse_protoc_headers(ctx, marked):
    """Fails where cc_deps bring protoc's own header of a .proto whose header the library gives with the classes inserted."""
    for dep in ctx.attr.cc_deps:
        for header in dep[CcInfo].compilation_context.headers.to_list():
            if _protoc_header(header, marked):
                fail(("%s gives %s, protoc's header of a .proto of %s without the plugin's classes, where " +
                      "this library gives its own with them (standalone = False): code that includes it would " +
                      "get either. Leave it out of cc_deps: this library links the messages of its .proto files " +
                      "and their imports, as cc_proto_library does (or use standalone = True)") % (
                    dep.label,
                    header.short_path,
                    header.owner,
                ), attr = "cc_deps")

def _zeb_library_impl(ctx):
    infos = [dep[_ZebInfo] for dep in ctx.attr.deps]
    info = _merge(infos)
    marked = info.marked.to_list()
    if marked and ctx.attr._framework.label == Label("//bazel:no_framework"):
        fail(("zeb_cc_proto_library %s: the plugin's files of %s are compiled once per proto_library, against " +
              "the RPC, base, logging and serving libraries that one flag names for the build: add " +
              "`build --@zeb_codegen//bazel:framework=<their cc_library>` to .bazelrc (docs/bazel.md)") % (
            ctx.label,
            marked[0],
        ))
    classes = info.classes
    if not ctx.attr.alwayslink:
        classes = _own_library(ctx, classes, info.objects, info.pic_objects)
    messages = [dep[CcInfo] for dep in ctx.attr.cc_proto_deps]
    if ctx.attr._standalone:
        given = [classes] + messages
    else:
        marked_set = {label: None for label in marked}
        _refuse_protoc_headers(ctx, marked_set)
        given = [info.inserted, CcInfo(linking_context = classes.linking_context)] + [
            _without_marked_headers(cc_info, marked_set)
            for cc_info in messages
        ]
    return [
        DefaultInfo(files = info.files),
        cc_common.merge_cc_infos(cc_infos = given + [dep[CcInfo] for dep in ctx.attr.cc_deps + [ctx.attr._runtime]]),
    ]

def _zeb_library(standalone):
    return rule(
        implementation = _zeb_library_impl,
        attrs = {
            "alwayslink": attr.bool(default = True),
            "cc_deps": attr.label_list(providers = [CcInfo]),
            "cc_proto_deps": attr.label_list(providers = [CcInfo]),
            "deps": attr.label_list(
                aspects = [_zeb_aspect],
                providers = [ProtoInfo],
                mandatory = True,
            ),
            "_standalone": attr.bool(default = standalone),
            "_cc_toolchain": attr.label(default = Label("@rules_cc//cc:current_cc_toolchain")),
            "_framework": attr.label(default = Label("//bazel:framework")),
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
        reaches the messages with the classes inserted. Either way the
        library gives the same of every .proto these import, and links
        their messages and classes, as cc_proto_library does.
      deps: proto_library targets; the direct sources of each get code (for
        one without sources, those of its deps), generated and compiled once
        per proto_library for every zeb_cc_proto_library of the build.
      cc_deps: more libraries that the library links. The RPC, base,
        logging and serving libraries are the build's
        --@zeb_codegen//bazel:framework. Without standalone, the
        cc_proto_library of a marked .proto here is refused.
      standalone: True gives the plugin's own header; False (the default)
        gives protoc's header with the classes inserted, in place of that of
        cc_proto_library, which code using it must then not include too.
      cc_proto_deps: the cc_proto_library targets over the proto_library
        targets of `deps`, one each, if the workspace has them; left out,
        the macro makes them (`<name>_cc_proto_<n>`). Either way they link
        the code that protobuf's aspect generates once per proto_library.
      alwayslink: kept True, each server class registers itself when the
        binary starts even when nothing else refers to its object file: a
        static link would otherwise drop it. False links the same objects
        from a library of this target's own that a static link may drop;
        never link it beside another zeb_cc_proto_library of the same
        proto_library.
      **kwargs: the attributes every rule has (visibility, testonly, tags,
        features, ...).
    """
    if cc_proto_deps == None:
        common = {k: kwargs[k] for k in ["testonly", "tags", "compatible_with", "restricted_to"] if k in kwargs}
        cc_proto_deps = []
        for index, dep in enumerate(deps):
            cc_proto_library(
                name = "%s_cc_proto_%d" % (name, index),
                deps = [dep],
                visibility = ["//visibility:private"],
                **common
            )
            cc_proto_deps.append(":%s_cc_proto_%d" % (name, index))
    elif len(cc_proto_deps) != len(deps):
        fail("zeb_cc_proto_library %s: cc_proto_deps needs one cc_proto_library for each of the %d proto_library targets of deps" % (name, len(deps)))

    library = _zeb_standalone_library if standalone else _zeb_inserted_library
    library(
        name = name,
        deps = deps,
        cc_deps = cc_deps,
        cc_proto_deps = cc_proto_deps,
        alwayslink = alwayslink,
        **kwargs
    )
