# Shared by the scripts: installs what is missing and builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZEB_BUILD_DIR:-$ROOT/build}"

# Installs the Debian packages among "$@" that are not installed yet.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

ensure_build_deps() {
  ensure_packages cmake make g++ libprotobuf-dev libprotoc-dev protobuf-compiler \
    zlib1g-dev libgtest-dev python3 clang
}

# build [CMAKE_ARGS...]: configures and builds everything; with
# BUILD_TARGET set, only that target.
build() {
  ensure_build_deps
  cmake -S "$ROOT" -B "$BUILD_DIR" "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}

# protoc's current release and buf, from npm, into a folder of the project's
# own; the driver comparison test uses them.
NPM_TOOLS="$ROOT/.tools/npm"
ensure_npm_tools() {
  if [ -x "$NPM_TOOLS/node_modules/.bin/protoc" ] && [ -x "$NPM_TOOLS/node_modules/.bin/buf" ]; then
    return 0
  fi
  command -v npm >/dev/null 2>&1 || ensure_packages nodejs npm
  mkdir -p "$NPM_TOOLS"
  echo "Installing protoc and buf from npm into $NPM_TOOLS" >&2
  (cd "$NPM_TOOLS" && npm install --no-audit --no-fund --loglevel=error \
      protoc@36.2.0 @bufbuild/buf@1.76.0 >&2)
}

# Protobuf 36.0 and its Abseil, built from the vendored sources beside the
# project into a cache outside the clone, keyed by version; later runs on the
# same machine reuse it. The install prefix is $MODERN_PREFIX.
VENDOR_DIR="${ZEB_VENDOR_DIR:-$ROOT/../shared/vendor}"
PROTOBUF_VERSION=36.0
ABSL_VERSION=20250512.1
MODERN_PREFIX="${ZEB_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zeb-codegen}/protobuf-$PROTOBUF_VERSION-absl-$ABSL_VERSION"

# logged LOG CMD...: runs CMD with its output appended to LOG; on failure
# shows the end of the log.
logged() {
  local log="$1"
  shift
  "$@" >>"$log" 2>&1 || { tail -40 "$log" >&2; echo "failed: $* (log: $log)" >&2; return 1; }
}

ensure_modern_protobuf() {
  [ -f "$MODERN_PREFIX/.complete" ] && return 0
  ensure_build_deps
  local pb="protobuf-$PROTOBUF_VERSION.tar.gz" absl="abseil-cpp-$ABSL_VERSION.tar.gz"
  local archive sum
  for archive in "$pb" "$absl"; do
    [ -f "$VENDOR_DIR/$archive" ] || { echo "missing $VENDOR_DIR/$archive" >&2; return 1; }
    # The vendor README's table holds each archive's sha256.
    sum="$(grep -F "\`$archive\`" "$VENDOR_DIR/README.md" | grep -oE '[0-9a-f]{64}')"
    echo "$sum  $VENDOR_DIR/$archive" | sha256sum -c --quiet - >&2 \
      || { echo "checksum mismatch: $VENDOR_DIR/$archive" >&2; return 1; }
  done
  local work="$MODERN_PREFIX.work"
  rm -rf "$work" "$MODERN_PREFIX"
  mkdir -p "$work"
  tar -xzf "$VENDOR_DIR/$absl" -C "$work"
  tar -xzf "$VENDOR_DIR/$pb" -C "$work"
  local jobs; jobs="$(nproc)"
  echo "Building Abseil $ABSL_VERSION into $MODERN_PREFIX (once per machine)" >&2
  logged "$work/absl.log" cmake -S "$work/abseil-cpp-$ABSL_VERSION" -B "$work/b-absl" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_STANDARD=17 -DABSL_PROPAGATE_CXX_STD=ON \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DABSL_BUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX="$MODERN_PREFIX"
  logged "$work/absl.log" cmake --build "$work/b-absl" -j "$jobs"
  logged "$work/absl.log" cmake --install "$work/b-absl"
  echo "Building protobuf $PROTOBUF_VERSION into $MODERN_PREFIX (once per machine)" >&2
  # Static libraries only; the unity build roughly halves libprotobuf's time.
  logged "$work/pb.log" cmake -S "$work/protobuf-$PROTOBUF_VERSION" -B "$work/b-pb" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_STANDARD=17 -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_LOCAL_DEPENDENCIES_ONLY=ON \
    -Dprotobuf_BUILD_LIBPROTOC=ON -Dprotobuf_USE_UNITY_BUILD=ON \
    -Dprotobuf_BUILD_SHARED_LIBS=OFF \
    -DCMAKE_PREFIX_PATH="$MODERN_PREFIX" -DCMAKE_INSTALL_PREFIX="$MODERN_PREFIX"
  logged "$work/pb.log" cmake --build "$work/b-pb" -j "$jobs"
  logged "$work/pb.log" cmake --install "$work/b-pb"
  rm -rf "$work"
  touch "$MODERN_PREFIX/.complete"
}
