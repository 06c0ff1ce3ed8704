"""Bazel's own cc_common and CcInfo under other names, so that cc_common.bzl and cc_info.bzl can export them under theirs."""

NATIVE_CC_COMMON = cc_common  # buildifier: disable=native-cc-common
NATIVE_CC_INFO = CcInfo  # buildifier: disable=native-cc-info
