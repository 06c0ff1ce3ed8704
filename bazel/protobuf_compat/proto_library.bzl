"""proto_library, as protobuf's bazel/proto_library.bzl gives it: Bazel's own rule."""

def proto_library(**kwargs):
    native.proto_library(**kwargs)  # buildifier: disable=native-proto
