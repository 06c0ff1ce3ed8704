"""A file of the older protobuf's own bazel/ folder, which stays."""

OWN = "own"
