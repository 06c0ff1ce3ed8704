"""CcInfo, as rules_cc's cc/common/cc_info.bzl gives it: Bazel's own."""

load(":zeb_native_cc.bzl", "NATIVE_CC_INFO")

CcInfo = NATIVE_CC_INFO
