"""Bazel's own ProtoInfo under another name, so that proto_info.bzl can export it as ProtoInfo."""

NATIVE_PROTO_INFO = ProtoInfo  # buildifier: disable=native-proto-info
