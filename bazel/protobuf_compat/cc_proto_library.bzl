"""cc_proto_library, as protobuf's bazel/cc_proto_library.bzl gives it: Bazel's own rule."""

def cc_proto_library(**kwargs):
    native.cc_proto_library(**kwargs)  # buildifier: disable=native-cc-proto
