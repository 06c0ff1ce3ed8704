"""ProtoLangToolchainInfo, as protobuf's bazel/common/proto_lang_toolchain_info.bzl gives it (27 and later).

Bazel before 6 keeps its own provider of proto_lang_toolchain out of reach of
Starlark, so this one is a provider of its own, made by the
proto_lang_toolchain of proto_lang_toolchain.bzl beside it, with the fields of
protobuf's.
"""

ProtoLangToolchainInfo = provider(
    doc = "Specifies how to generate language-specific code from .proto files.",
    fields = {
        "allowlist_different_package": "(Target) Always None here.",
        "mnemonic": "(str) Mnemonic to set on the proto compiler action.",
        "out_replacement_format_flag": "(str) Format string used when passing output to the plugin used by proto compiler.",
        "output_files": "(\"single\",\"multiple\",\"legacy\") Format out_replacement_format_flag with a path to a single file or a directory in case of multiple files.",
        "plugin": "(FilesToRunProvider) Proto compiler plugin.",
        "plugin_format_flag": "(str) Format string used when passing plugin to proto compiler.",
        "progress_message": "(str) Progress message to set on the proto compiler action.",
        "proto_compiler": "(FilesToRunProvider) Proto compiler.",
        "protoc_opts": "(list[str]) Options to pass to proto compiler.",
        "provided_proto_sources": "(list[File]) Proto sources provided by the toolchain: always empty here.",
        "runtime": "(Target) Runtime.",
        "toolchain_type": "(Label) Always None here.",
    },
)
