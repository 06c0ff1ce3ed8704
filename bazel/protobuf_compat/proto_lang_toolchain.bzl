"""proto_lang_toolchain, as protobuf's bazel/toolchains/proto_lang_toolchain.bzl gives it: Bazel's own rule."""

def proto_lang_toolchain(**kwargs):
    native.proto_lang_toolchain(**kwargs)  # buildifier: disable=native-proto-lang-toolchain
