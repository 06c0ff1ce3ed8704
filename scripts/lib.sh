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
    libgtest-dev python3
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
