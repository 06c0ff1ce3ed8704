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

zeb_bazel4_repositories: the rules_cc and rules_java that Bazel 4.2.3 asks
for, from GitHub's archives of those commits in a folder (offline) or from
GitHub, with what that rules_cc lacks added (bazel/rules_cc_compat).

    zeb_bazel4_repositories(archives = "/path/to/bazel-archives")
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

# The commits of rules_cc and rules_java that Bazel 4.2.3 declares (its
# cc_configure.WORKSPACE and jdk.WORKSPACE), and the sha256 of GitHub's
# .tar.gz archive of each, <name>-<commit>.tar.gz.
_BAZEL4_RULES = {
    "rules_cc": ("b1c40e1de81913a3c40e5948f78719c28152486d", "f8abc99f930f544c3d48836217b53108428b30ce1a5a340b7766dbb1892d6e31"),
    "rules_java": ("7cf3cefd652008d0a64a419c34c13bdca6c8f178", "6e506186e5828ec8cd685985574c58ecc44f91f79de4702e5ef08822fcc1bf9e"),
}

def _zeb_bazel4_rules_repository_impl(ctx):
    commit, sha256 = _BAZEL4_RULES[ctx.name]
    prefix = "%s-%s" % (ctx.name, commit)
    url = "https://github.com/bazelbuild/%s/archive/%s.tar.gz" % (ctx.name, commit)
    if ctx.attr.archives:
        folder = ctx.attr.archives
        if not folder.startswith("/"):
            folder = "%s/%s" % (_workspace_root(ctx), folder)
        archive = ctx.path("%s/%s.tar.gz" % (folder, prefix))
        if not archive.exists:
            fail("zeb_bazel4_repositories: no %s: fetch it once from %s (docs/bazel.md)" % (archive, url))
        url = "file://%s" % archive
    ctx.download_and_extract(url = url, sha256 = sha256, stripPrefix = prefix)
    for source in ctx.attr.compat:
        ctx.file("%s/%s" % (ctx.attr.compat_folder, source.name), ctx.read(source))

_zeb_bazel4_rules_repository = repository_rule(
    implementation = _zeb_bazel4_rules_repository_impl,
    attrs = {
        "archives": attr.string(),
        "compat": attr.label_list(allow_files = True),
        "compat_folder": attr.string(),
    },
)

def zeb_bazel4_repositories(archives = None):
    """@rules_cc and @rules_java as Bazel 4.2.3 has them, the first with cc/common added.

    Bazel 4.2.3 downloads both at its first build, and the rules load
    cc_common and CcInfo from rules_cc's cc/common, which its rules_cc (of
    2020) predates: this declares both in the WORKSPACE in place of Bazel's
    own, from the same commits, and adds bazel/rules_cc_compat's files to
    rules_cc's cc/common. Only for Bazel 4 (Debian 12's bazel-bootstrap);
    later Bazel asks for a rules_cc that has cc/common.

    Args:
      archives: a folder that holds GitHub's archives of the two commits,
        rules_cc-<commit>.tar.gz and rules_java-<commit>.tar.gz, for a
        build without the network (a relative path is below the
        workspace's root). Left out, they are downloaded from GitHub. Their
        sha256 is checked either way.
    """
    _zeb_bazel4_rules_repository(
        name = "rules_cc",
        archives = archives,
        compat = [Label("//bazel/rules_cc_compat/cc/common:%s" % name) for name in [
            "BUILD",
            "cc_common.bzl",
            "cc_info.bzl",
            "zeb_native_cc.bzl",
        ]],
        compat_folder = "cc/common",
    )
    _zeb_bazel4_rules_repository(name = "rules_java", archives = archives)
