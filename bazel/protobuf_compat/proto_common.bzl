"""proto_common, as protobuf's bazel/common/proto_common.bzl gives it (27 and later).

A copy of protobuf 29's functions that the rules of this project use, for the
protobufs without that file (installed, or sources older than 27) under
Bazel 4 to 6, whose ProtoInfo has the fields they read. Protobuf 27 and later
have the file, and theirs is used. Where Bazel 4 lacks a string method or an
argument of ctx.actions.run, the copy does without it; the progress message's
%{label} is filled in here, as later Bazel does.

compile() keeps to what protobuf's docstring promises, not to what its code
happens to do, so that the rules cannot come to rely on the difference: it
has no `plugin_output`, which protobuf deprecates for the toolchain's
output_files, and it puts `additional_args` at the beginning of the command
line, as the docstring says (protobuf 29 to 36 put them last).
"""

load(":proto_lang_toolchain_info.bzl", "ProtoLangToolchainInfo")

# protoc takes the first -I under which a file is found, and the path below
# it as the file's import path, so no root may come before one below it:
# _virtual_imports roots of proto_library targets with strip_import_prefix or
# import_prefix (bazel-out/<cfg>/bin[/external/<repo>]/<package>/_virtual_imports/<name>),
# the generated roots of other repositories (bazel-out/<cfg>/bin/external/<repo>),
# the generated root of the main repository and the source roots of other
# repositories (bazel-out/<cfg>/bin, external/<repo>), the execution root last.
def _import_virtual_proto_path(path):
    return "-I%s" % path if path.count("/") > 4 else None

def _import_repo_proto_path(path):
    return "-I%s" % path if path.count("/") > 2 and path.count("/") <= 4 else None

def _import_main_output_proto_path(path):
    return "-I%s" % path if path.count("/") <= 2 and path != "." else None

def _remove_repo(file):
    short_path = file.short_path
    workspace_root = file.owner.workspace_root
    if workspace_root:
        if workspace_root.startswith("external/"):
            workspace_root = "../" + workspace_root[len("external/"):]
        if short_path.startswith(workspace_root + "/"):
            return short_path[len(workspace_root) + 1:]
    return short_path

def _get_import_path(proto_file):
    repo_path = _remove_repo(proto_file)
    index = repo_path.find("_virtual_imports/")
    if index >= 0:
        index = repo_path.find("/", index + len("_virtual_imports/"))
        repo_path = repo_path[index + 1:]
    return repo_path

def _output_directory(proto_info, root):
    proto_source_root = proto_info.proto_source_root
    if proto_source_root.startswith(root.path):
        proto_source_root = proto_source_root[len(root.path):]
        if proto_source_root.startswith("/"):
            proto_source_root = proto_source_root[1:]
    if proto_source_root == "" or proto_source_root == ".":
        return root.path
    return root.path + "/" + proto_source_root

def _compile(
        actions,
        proto_info,
        proto_lang_toolchain_info,
        generated_files,
        additional_args = None,
        additional_tools = [],
        additional_inputs = depset()):
    if not generated_files:
        return
    args = actions.args()
    args.use_param_file(param_file_arg = "@%s")
    args.set_param_file_format("multiline")
    tools = list(additional_tools)
    output_files = proto_lang_toolchain_info.output_files
    if output_files != "legacy" and proto_lang_toolchain_info.out_replacement_format_flag:
        if output_files == "single":
            if len(generated_files) > 1:
                fail("generated_files only expected a single file")
            plugin_output = generated_files[0]
        else:
            plugin_output = _output_directory(proto_info, generated_files[0].root)
        args.add(plugin_output, format = proto_lang_toolchain_info.out_replacement_format_flag)
    if proto_lang_toolchain_info.plugin:
        tools.append(proto_lang_toolchain_info.plugin)
        args.add(proto_lang_toolchain_info.plugin.executable, format = proto_lang_toolchain_info.plugin_format_flag)
    args.add_all(proto_info.transitive_proto_path, map_each = _import_virtual_proto_path)
    args.add_all(proto_info.transitive_proto_path, map_each = _import_repo_proto_path)
    args.add_all(proto_info.transitive_proto_path, map_each = _import_main_output_proto_path)
    args.add("-I.")
    args.add_all(proto_lang_toolchain_info.protoc_opts)
    args.add_all(proto_info.direct_sources)
    if additional_args:
        additional_args.use_param_file(param_file_arg = "@%s")
        additional_args.set_param_file_format("multiline")
    actions.run(
        mnemonic = proto_lang_toolchain_info.mnemonic,
        progress_message = proto_lang_toolchain_info.progress_message.replace(
            "%{label}",
            str(proto_info.direct_descriptor_set.owner),
        ),
        executable = proto_lang_toolchain_info.proto_compiler,
        arguments = [additional_args, args] if additional_args else [args],
        inputs = depset(transitive = [proto_info.transitive_sources, additional_inputs]),
        outputs = generated_files,
        tools = tools,
        use_default_shell_env = True,
    )

def _declare_generated_files(actions, proto_info, extension, name_mapper = None):
    outputs = []
    for src in proto_info.direct_sources:
        basename_no_ext = src.basename[:-(len(src.extension) + 1)]
        if name_mapper:
            basename_no_ext = name_mapper(basename_no_ext)
        outputs.append(actions.declare_file(basename_no_ext + extension, sibling = src))
    return outputs

proto_common = struct(
    compile = _compile,
    declare_generated_files = _declare_generated_files,
    get_import_path = _get_import_path,
    ProtoLangToolchainInfo = ProtoLangToolchainInfo,
)
