"""zeb_protobuf_repository: an installed or older protobuf as @com_google_protobuf.

The rules load protobuf's own Starlark, as protobuf 27 and later have it:
@com_google_protobuf//bazel:cc_proto_library.bzl, :proto_library.bzl,
//bazel/common:proto_info.bzl, :proto_common.bzl,
:proto_lang_toolchain_info.bzl and
//bazel/toolchains:proto_lang_toolchain.bzl. An installed protobuf has no
Starlark at all, and older protobuf sources lack these files; this repository
rule gives the folder as a repository (like new_local_repository) with the
missing files added: the rules and ProtoInfo forward to Bazel's built-in
ones, proto_common and proto_lang_toolchain are copies of protobuf's
(bazel/protobuf_compat).

    load("@zeb_codegen//bazel:repositories.bzl", "zeb_protobuf_repository")

    zeb_protobuf_repository(
        name = "com_google_protobuf",
        path = "/usr",                                          # an installed protobuf
        build_file = "@zeb_codegen//bazel:system_protobuf.BUILD",
    )

For unpacked protobuf sources older than 27, give their folder as `path`
and leave `build_file` out: their own BUILD is kept.
"""

# The files added where the folder lacks them, and what each is made from.
_COMPAT_FILES = {
    "bazel/cc_proto_library.bzl": "//bazel/protobuf_compat:cc_proto_library.bzl",
    "bazel/common/proto_common.bzl": "//bazel/protobuf_compat:proto_common.bzl",
    "bazel/common/proto_info.bzl": "//bazel/protobuf_compat:proto_info.bzl",
    "bazel/common/proto_lang_toolchain_info.bzl": "//bazel/protobuf_compat:proto_lang_toolchain_info.bzl",
    "bazel/common/zeb_native_proto_info.bzl": "//bazel/protobuf_compat:zeb_native_proto_info.bzl",
    "bazel/proto_library.bzl": "//bazel/protobuf_compat:proto_library.bzl",
    "bazel/toolchains/proto_lang_toolchain.bzl": "//bazel/protobuf_compat:proto_lang_toolchain.bzl",
}

# The folders the added files go into: their entries are linked one by one.
_MERGED = ["bazel", "bazel/common", "bazel/toolchains"]

_REPLACED_BY_BUILD_FILE = ["BUILD", "BUILD.bazel", "WORKSPACE", "WORKSPACE.bazel"]

def _link_entries(ctx, folder, into, skip):
    for entry in folder.readdir():
        name = entry.basename
        target = into + name if into else name
        if target in _MERGED or (not into and name in skip):
            continue
        ctx.symlink(entry, target)

def _workspace_root(ctx):
    # Bazel 6 and later say where the workspace is. Bazel 4 does not, and
    # the root's file may be WORKSPACE or WORKSPACE.bazel, so a label of
    # either fails where the other is used; the output base's
    # DO_NOT_BUILD_HERE, which Bazel writes at every start, names it.
    if hasattr(ctx, "workspace_root"):
        return str(ctx.workspace_root)
    return ctx.read(ctx.path(".").dirname.dirname.get_child("DO_NOT_BUILD_HERE")).strip()

def _zeb_protobuf_repository_impl(ctx):
    # A relative path is taken from the workspace's root, as
    # new_local_repository takes it.
    path = ctx.attr.path
    if not path.startswith("/"):
        path = "%s/%s" % (_workspace_root(ctx), path)
    root = ctx.path(path)
    if not root.exists:
        fail("zeb_protobuf_repository: %s does not exist" % path)
    skip = _REPLACED_BY_BUILD_FILE if ctx.attr.build_file else []
    _link_entries(ctx, root, "", skip)
    for folder in _MERGED:
        if ctx.path("%s/%s" % (root, folder)).exists:
            _link_entries(ctx, ctx.path("%s/%s" % (root, folder)), folder + "/", [])
        if not ctx.path(folder + "/BUILD").exists and not ctx.path(folder + "/BUILD.bazel").exists:
            ctx.file(folder + "/BUILD", "")
    for name, source in _COMPAT_FILES.items():
        if not ctx.path("%s/%s" % (root, name)).exists:
            ctx.file(name, ctx.read(Label(source)))
    if ctx.attr.build_file:
        ctx.file("BUILD.bazel", ctx.read(ctx.attr.build_file))
    if not ctx.path("WORKSPACE").exists:
        ctx.file("WORKSPACE", 'workspace(name = "%s")\n' % ctx.name)

zeb_protobuf_repository = repository_rule(
    implementation = _zeb_protobuf_repository_impl,
    attrs = {
        "build_file": attr.label(
            allow_single_file = True,
            doc = "The BUILD of the repository, in place of the folder's own.",
        ),
        "path": attr.string(
            mandatory = True,
            doc = "The folder: an installation prefix, or unpacked protobuf sources; a relative path is below the workspace's root.",
        ),
    },
    local = True,
)
