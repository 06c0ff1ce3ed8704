"""ProtoInfo, as protobuf's bazel/common/proto_info.bzl gives it: Bazel's own provider."""

load(":zeb_native_proto_info.bzl", "NATIVE_PROTO_INFO")

ProtoInfo = NATIVE_PROTO_INFO
