"""proto_lang_toolchain, as protobuf's bazel/toolchains/proto_lang_toolchain.bzl gives it (27 and later).

A copy in Starlark of protobuf's rule, cut to what the rules of this project
use: Bazel before 6 has a native proto_lang_toolchain, but Starlark cannot
read what it provides. This one gives ProtoLangToolchainInfo for
proto_common.compile, and no toolchain for Bazel's native cc_proto_library
(--proto_toolchain_for_cc wants the native rule: system_protobuf.BUILD
declares its cc_toolchain with native.proto_lang_toolchain). Of the
attributes protobuf deprecates, it has none: no blacklisted_protos (nor its
replacement denylisted_protos, which the rules do not use).
"""

load("//bazel/common:proto_lang_toolchain_info.bzl", "ProtoLangToolchainInfo")

def _proto_lang_toolchain_impl(ctx):
    if "$(PLUGIN_OUT)" in ctx.attr.command_line:
        fail("in attribute 'command_line': Placeholder '$(PLUGIN_OUT)' is not supported.")
    return [
        DefaultInfo(files = depset(), runfiles = ctx.runfiles()),
        ProtoLangToolchainInfo(
            out_replacement_format_flag = ctx.attr.command_line.replace("$(OUT)", "%s"),
            output_files = ctx.attr.output_files,
            plugin_format_flag = ctx.attr.plugin_format_flag,
            plugin = ctx.attr.plugin[DefaultInfo].files_to_run if ctx.attr.plugin else None,
            runtime = ctx.attr.runtime,
            provided_proto_sources = [],
            proto_compiler = ctx.attr._proto_compiler[DefaultInfo].files_to_run,
            protoc_opts = [],
            progress_message = ctx.attr.progress_message,
            mnemonic = ctx.attr.mnemonic,
            allowlist_different_package = None,
            toolchain_type = None,
        ),
    ]

proto_lang_toolchain = rule(
    implementation = _proto_lang_toolchain_impl,
    attrs = {
        "command_line": attr.string(mandatory = True),
        "mnemonic": attr.string(default = "GenProto"),
        "output_files": attr.string(values = ["single", "multiple", "legacy"], default = "legacy"),
        "plugin": attr.label(executable = True, cfg = "exec"),
        "plugin_format_flag": attr.string(),
        "progress_message": attr.string(default = "Generating proto_library %{label}"),
        "runtime": attr.label(),
        # The protobuf this file is added to: its protoc.
        "_proto_compiler": attr.label(
            default = Label("//:protoc"),
            executable = True,
            cfg = "exec",
        ),
    },
    provides = [ProtoLangToolchainInfo],
)
