"""cc_common, as rules_cc's cc/common/cc_common.bzl gives it: Bazel's own."""

load(":zeb_native_cc.bzl", "NATIVE_CC_COMMON")

cc_common = NATIVE_CC_COMMON
