# Shared by the scripts: installs what is missing and builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZEB_BUILD_DIR:-$ROOT/build}"
# Parallel jobs of builds and of ctest; ZEB_JOBS sets fewer on a shared machine.
JOBS="${ZEB_JOBS:-$(nproc)}"

# Whether this is a CI run (CI=true, as CI sets it): there a test that needs
# a tool the scripts install fails rather than skips without it.
in_ci() { [ -n "${CI:-}" ] && [ "${CI:-}" != false ]; }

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
    zlib1g-dev libgtest-dev python3 clang clang-tidy
}

# build [CMAKE_ARGS...]: configures and builds everything; with
# BUILD_TARGET set, only that target; with ISOLATE set, CMake runs through
# that command (without_system_protobuf).
build() {
  ensure_build_deps
  ${ISOLATE:-} cmake -S "$ROOT" -B "$BUILD_DIR" "$@" >/dev/null
  ${ISOLATE:-} cmake --build "$BUILD_DIR" -j "$JOBS" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}

# protoc releases from 3.21 to the current one, and buf, from npm, into a
# folder of the project's own: the current protoc as .bin/protoc, every
# release as protoc-<version>/bin/protoc-linux-x86_64. The driver comparison
# test uses them, and the header checks use their include folders.
NPM_TOOLS="$ROOT/.tools/npm"
NPM_PROTOCS="21.9.0 22.0.0 23.4.0 25.9.0 31.1.0 33.5.0 35.1.0 36.2.0"
npm_protoc() { echo "$NPM_TOOLS/node_modules/protoc-$1/bin/protoc-linux-x86_64"; }
ensure_npm_tools() {
  local v wanted=(protoc@36.2.0 @bufbuild/buf@1.76.0) missing=0
  [ -x "$NPM_TOOLS/node_modules/.bin/protoc" ] && [ -x "$NPM_TOOLS/node_modules/.bin/buf" ] \
    || missing=1
  for v in $NPM_PROTOCS; do
    wanted+=("protoc-$v@npm:protoc@$v")
    [ -x "$(npm_protoc "$v")" ] || missing=1
  done
  [ "$missing" -eq 0 ] && return 0
  command -v npm >/dev/null 2>&1 || ensure_packages nodejs npm
  mkdir -p "$NPM_TOOLS"
  echo "Installing protoc releases and buf from npm into $NPM_TOOLS" >&2
  (cd "$NPM_TOOLS" && npm install --no-audit --no-fund --loglevel=error "${wanted[@]}" >&2)
}

# buildifier from npm (the package ships the binary), into the same folder.
BUILDIFIER="$NPM_TOOLS/node_modules/.bin/buildifier"
ensure_buildifier() {
  [ -x "$BUILDIFIER" ] && return 0
  command -v npm >/dev/null 2>&1 || ensure_packages nodejs npm
  mkdir -p "$NPM_TOOLS"
  echo "Installing buildifier from npm into $NPM_TOOLS" >&2
  (cd "$NPM_TOOLS" && npm install --no-audit --no-fund --loglevel=error @bazel/buildifier@8.2.1 >&2)
}

# The protobuf release lines the project is built and tested against. Debian's
# 3.21.12 comes from apt; the others are built from the vendored sources beside
# the project, once, into a cache outside the clone.
MATRIX_VERSIONS="3.12.4 3.21.12 25.9 29.6 33.5 36.0"
SYSTEM_PROTOBUF=3.21.12
VENDOR_DIR="${ZEB_VENDOR_DIR:-$ROOT/../shared/vendor}"
CACHE_DIR="${ZEB_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zeb-codegen}"

# protobuf_version NAME: the matrix version NAME stands for ("36", "25.9", "3.12").
protobuf_version() {
  local v
  for v in $MATRIX_VERSIONS; do
    case "$v" in "$1"|"$1".*) echo "$v"; return 0 ;; esac
  done
  echo "unknown protobuf version '$1'; the matrix: $MATRIX_VERSIONS" >&2
  return 1
}

# The Abseil release each protobuf names (none before 22).
abseil_for() {
  case "$1" in
    25.*) echo 20230802.1 ;;
    29.*) echo 20240116.0 ;;
    33.*|36.*) echo 20250512.1 ;;
  esac
}

# Builds for arm64 (the release packages) are cross-built with Debian's
# cross compiler and kept under arm64/ in the cache; those for 64-bit Windows
# with Debian's MinGW-w64 (the posix thread model, whose std::thread Abseil
# needs), under mingw64/ (static libraries, as the release links them) and
# mingw64-dll/ (protobuf's DLLs, which a DLL of generated code and the
# program using it share), and run here under Wine. ARCH below is empty for
# the build machine's own, arm64, mingw64 or mingw64-dll.
CROSS_TOOLCHAIN="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake"
CROSS_SYSROOT=/usr/aarch64-linux-gnu
MINGW_TOOLCHAIN="$ROOT/cmake/toolchains/x86_64-w64-mingw32.cmake"
# ensure_cross_deps [ARCH]: the cross compiler for ARCH (arm64 by default),
# and what runs its programs here.
ensure_cross_deps() {
  case "${1:-arm64}" in
    arm64) ensure_packages g++-aarch64-linux-gnu qemu-user ;;
    mingw64*) ensure_packages g++-mingw-w64-x86-64-posix wine64 googletest ;;
  esac
}

# protobuf_prefix VERSION [ARCH]: where that protobuf is installed;
# prefix_path VERSION [ARCH]: CMAKE_PREFIX_PATH for a build against it (its
# Abseil's prefix too).
protobuf_prefix() { echo "$CACHE_DIR${2:+/$2}/protobuf-$1"; }
abseil_prefix() { echo "$CACHE_DIR${2:+/$2}/abseil-cpp-$1"; }
prefix_path() {
  local absl; absl="$(abseil_for "$1")"
  echo "$(protobuf_prefix "$1" "${2:-}")${absl:+;$(abseil_prefix "$absl" "${2:-}")}"
}

# cross_args ARCH: what CMake needs to build for ARCH instead of this machine.
cross_args() {
  case "${1:-}" in
    "") ;;
    mingw64*) echo "-DCMAKE_TOOLCHAIN_FILE=$MINGW_TOOLCHAIN" ;;
    *) echo "-DCMAKE_TOOLCHAIN_FILE=$CROSS_TOOLCHAIN" ;;
  esac
}

# ensure_wine_prefix DIR: exports WINEPREFIX=DIR (and a quiet Wine), making
# the prefix first where it is not made yet: Wine's first start takes a
# while, which no test's time should include.
ensure_wine_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  [ -f "$1/.complete" ] && return 0
  local wine; wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  logged "$(dirname "$1")/wineboot.log" "$wine" wineboot --init || return 1
  "$(dirname "$wine")/wineserver" -w
  touch "$1/.complete"
}

# logged LOG CMD...: runs CMD with its output appended to LOG; on failure
# shows the end of the log. Callers test its status: set -e does not reach
# into a function called from a condition.
logged() {
  local log="$1"
  shift
  "$@" >>"$log" 2>&1 || { tail -40 "$log" >&2; echo "failed: $* (log: $log)" >&2; return 1; }
}

# install_into PREFIX SOURCE CMAKE_ARGS...: configures SOURCE with
# CMAKE_ARGS, builds it and installs it into PREFIX, in PREFIX.work (its log
# there), then marks PREFIX complete and removes the work folder.
install_into() {
  local prefix="$1" src="$2" work="$1.work"
  shift 2
  logged "$work/build.log" cmake -S "$src" -B "$work/b" "$@" \
    -DCMAKE_INSTALL_PREFIX="$prefix" || return 1
  logged "$work/build.log" cmake --build "$work/b" -j "$JOBS" || return 1
  logged "$work/build.log" cmake --install "$work/b" || return 1
  rm -rf "$work"
  touch "$prefix/.complete"
}

# unpack ARCHIVE DIR: checks the archive against the vendor README's sha256
# and unpacks it into DIR.
unpack() {
  local archive="$VENDOR_DIR/$1" sum
  [ -f "$archive" ] || { echo "missing $archive" >&2; return 1; }
  sum="$(grep -F "\`$1\`" "$VENDOR_DIR/README.md" | grep -oE '[0-9a-f]{64}')"
  echo "$sum  $archive" | sha256sum -c --quiet - >&2 \
    || { echo "checksum mismatch: $archive" >&2; return 1; }
  mkdir -p "$2"
  tar -xzf "$archive" -C "$2"
}

COMMON_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_STANDARD=17
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

# ensure_abseil VERSION [ARCH]
ensure_abseil() {
  local version="$1" arch="${2:-}" prefix; prefix="$(abseil_prefix "$1" "${2:-}")"
  [ -f "$prefix/.complete" ] && return 0
  local work="$prefix.work"
  rm -rf "$work" "$prefix"
  unpack "abseil-cpp-$version.tar.gz" "$work" || return 1
  echo "Building Abseil $version${arch:+ for $arch} into $prefix (once per machine)" >&2
  install_into "$prefix" "$work/abseil-cpp-$version" \
    "${COMMON_CMAKE_ARGS[@]}" $(cross_args "$arch") \
    -DABSL_PROPAGATE_CXX_STD=ON -DABSL_BUILD_TESTING=OFF
}

# ensure_protobuf VERSION [ARCH]: that protobuf (and its Abseil) built and
# installed into the cache; static libraries, protoc, nothing else. Debian's
# needs none. For arm64: the libraries alone, without zlib, which the
# plugin does not use and which Debian has for arm64 only as a foreign
# architecture's package; a build against it runs this machine's protoc.
ensure_protobuf() {
  local version="$1" arch="${2:-}"
  [ "$version" = "$SYSTEM_PROTOBUF" ] && [ -z "$arch" ] && return 0
  local prefix; prefix="$(protobuf_prefix "$version" "$arch")"
  [ -f "$prefix/.complete" ] && return 0
  ensure_build_deps
  [ -z "$arch" ] || ensure_cross_deps "$arch"
  local absl; absl="$(abseil_for "$version")"
  [ -z "$absl" ] || ensure_abseil "$absl" "$arch" || return 1
  local work="$prefix.work"
  rm -rf "$work" "$prefix"
  unpack "protobuf-$version.tar.gz" "$work" || return 1
  local src="$work/protobuf-$version" args=()
  case "$version" in
    3.*) src="$src/cmake" ;;  # its CMake project lives there
    25.*) args=(-Dprotobuf_ABSL_PROVIDER=package) ;;
    29.*) args=(-Dprotobuf_ABSL_PROVIDER=package -Dprotobuf_USE_UNITY_BUILD=ON
                -Dprotobuf_BUILD_LIBUPB=OFF) ;;
    # 33's libprotoc needs upb's generated descriptor.
    33.*) args=(-Dprotobuf_LOCAL_DEPENDENCIES_ONLY=ON -Dprotobuf_USE_UNITY_BUILD=ON) ;;
    *) args=(-Dprotobuf_LOCAL_DEPENDENCIES_ONLY=ON -Dprotobuf_USE_UNITY_BUILD=ON
             -Dprotobuf_BUILD_LIBUPB=OFF) ;;
  esac
  case "$arch" in
    "") ;;
    # protoc.exe too, which the Windows tests run under Wine.
    mingw64) args+=($(cross_args "$arch") -Dprotobuf_WITH_ZLIB=OFF) ;;
    # Only the tests use these: -O1 compiles in two thirds of -O3's time.
    mingw64-dll) args+=($(cross_args "$arch") -Dprotobuf_WITH_ZLIB=OFF
                       -Dprotobuf_BUILD_SHARED_LIBS=ON
                       -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG") ;;
    *) args+=($(cross_args "$arch") -Dprotobuf_WITH_ZLIB=OFF
              -Dprotobuf_BUILD_PROTOC_BINARIES=OFF) ;;
  esac
  echo "Building protobuf $version${arch:+ for $arch} into $prefix (once per machine)" >&2
  install_into "$prefix" "$src" "${COMMON_CMAKE_ARGS[@]}" \
    -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_LIBPROTOC=ON \
    -Dprotobuf_BUILD_SHARED_LIBS=OFF "${args[@]}" \
    -DCMAKE_PREFIX_PATH="$(prefix_path "$version" "$arch")"
}

# ensure_googletest ARCH: GoogleTest built for ARCH (mingw64) from Debian's
# sources of it (the googletest package, /usr/src/googletest) into the
# cache; prints its prefix. This machine's is Debian's libgtest-dev.
ensure_googletest() {
  local arch="$1" version prefix
  ensure_build_deps
  ensure_cross_deps "$arch"
  version="$(dpkg-query -W -f='${Version}' googletest)"
  prefix="$CACHE_DIR/$arch/googletest-${version%%-*}"
  if [ ! -f "$prefix/.complete" ]; then
    local work="$prefix.work"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    echo "Building GoogleTest ${version%%-*} for $arch into $prefix (once per machine)" >&2
    install_into "$prefix" /usr/src/googletest \
      "${COMMON_CMAKE_ARGS[@]}" $(cross_args "$arch") -DBUILD_GMOCK=OFF || return 1
  fi
  echo "$prefix"
}

# ensure_bare_protoc VERSION: a protoc of that version for the header check,
# built unoptimised with only what protoc needs (Abseil as a subproject), into
# the cache; prints its path. Much cheaper than the whole protobuf.
ensure_bare_protoc() {
  local version="$1" dir="$CACHE_DIR/protoc-only-$1"
  if [ ! -f "$dir/.complete" ]; then
    ensure_build_deps
    local absl; absl="$(abseil_for "$version")"
    rm -rf "$dir"
    unpack "protobuf-$version.tar.gz" "$dir" || return 1
    unpack "abseil-cpp-$absl.tar.gz" "$dir" || return 1
    echo "Building protoc $version alone into $dir (once per machine)" >&2
    logged "$dir/build.log" cmake -S "$dir/protobuf-$version" -B "$dir/b" \
      -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O0 -g0" -DCMAKE_CXX_STANDARD=17 \
      -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_INSTALL=OFF -Dprotobuf_USE_UNITY_BUILD=ON \
      -Dprotobuf_ABSL_PROVIDER=module -DABSL_ROOT_DIR="$dir/abseil-cpp-$absl" \
      -DABSL_PROPAGATE_CXX_STD=ON || return 1
    logged "$dir/build.log" cmake --build "$dir/b" --target protoc -j "$JOBS" || return 1
    touch "$dir/.complete"
  fi
  echo "$dir/b/protoc"
}

# ensure_protobuf_mutator: libprotobuf-mutator, built with clang against
# Debian's protobuf into the cache; prints its prefix. The structured fuzz
# target mutates its input message with it.
LPM_VERSION=1.5
ensure_protobuf_mutator() {
  local prefix="$CACHE_DIR/libprotobuf-mutator-$LPM_VERSION"
  if [ ! -f "$prefix/.complete" ]; then
    ensure_build_deps
    local work="$prefix.work"
    rm -rf "$work" "$prefix"
    unpack "libprotobuf-mutator-$LPM_VERSION.tar.gz" "$work" || return 1
    echo "Building libprotobuf-mutator $LPM_VERSION into $prefix (once per machine)" >&2
    CC=clang CXX=clang++ install_into "$prefix" "$work/libprotobuf-mutator-$LPM_VERSION" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DLIB_PROTO_MUTATOR_TESTING=OFF -DLIB_PROTO_MUTATOR_EXAMPLES=OFF || return 1
  fi
  echo "$prefix"
}

# Debian 11 (bullseye) as its users have it: a minbase root made by
# debootstrap from Debian's archive (the one this machine's apt names),
# with Debian 11's own packages for a from-source build and the suite
# (CMake 3.18, GCC 10, protobuf 3.12.4, GTest), and qemu for the arm64
# packages. Made once per machine into the cache; every use works on a copy.
DEBIAN11_PACKAGES="cmake make ninja-build g++ clang libprotobuf-dev libprotoc-dev
  protobuf-compiler zlib1g-dev libgtest-dev python3 qemu-user-static"
debian_mirror() {
  sed -n 's/^URIs: *\(.*\/debian\)\/\?$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1
}
ensure_debian11_root() {
  # Named by its packages, so that a root made with other ones is not taken.
  local dir
  dir="$CACHE_DIR/debian11-$(echo $DEBIAN11_PACKAGES | cksum | cut -d' ' -f1)"
  if [ ! -f "$dir/.complete" ]; then
    ensure_packages debootstrap
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "Making a Debian 11 root in $dir/root (once per machine)" >&2
    # shellcheck disable=SC2046
    logged "$dir/make.log" unshare -m debootstrap --variant=minbase bullseye "$dir/root" $(debian_mirror) \
      || return 1
    cp /etc/resolv.conf "$dir/root/etc/resolv.conf"
    # shellcheck disable=SC2086
    logged "$dir/make.log" in_root "$dir/root" sh -c 'apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" &&
      apt-get clean && rm -rf /var/lib/apt/lists/*' sh $DEBIAN11_PACKAGES || return 1
    touch "$dir/.complete"
  fi
  echo "$dir/root"
}

# debian11_copy DIR: a fresh copy of the Debian 11 root at DIR (its parent
# made if needed), for one run to change as it likes.
debian11_copy() {
  local root; root="$(ensure_debian11_root)" || return 1
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  cp -a "$root" "$1"
  # Terminals from the root's own devpts (in_root mounts it).
  ln -sf pts/ptmx "$1/dev/ptmx"
}

# in_root ROOT CMD...: CMD run as root inside ROOT, in an environment of its
# own, with /proc and a devpts of its own mounted there while it runs. The
# mounts live in a mount namespace of CMD's own, so that they go with it even
# when it is killed: a run stopped halfway would otherwise leave them behind,
# and the next one's rm -rf of the copy would fail on them.
in_root() {
  local root="$1"
  shift
  unshare -m sh -c 'set -e
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
    exec chroot "$root" "$@"' sh "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    ZEB_JOBS="$JOBS" CI="${CI:-}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# foreign_headers ALLOWED DEPFILE...: the protobuf and Abseil headers that
# the compiler's dependency files DEPFILE... name outside every folder of
# ALLOWED (a ;-list), one a line; none for a build that saw only the release
# under test. A header of another release that fills a gap (names.h from
# /usr/include for 3.12) would otherwise pass unnoticed.
foreign_headers() {
  python3 - "$@" <<'PY'
import os, re, sys
allowed = [os.path.realpath(p) + "/" for p in sys.argv[1].split(";") if p]
ours = re.compile(r"(^|/)(google/protobuf|absl)/|(^|/)utf8_(validity|range)\.h$")
foreign = set()
for name in sys.argv[2:]:
    with open(name) as f:
        text = f.read().replace("\\\n", " ")
    for path in text.split():
        if path.endswith(":") or not ours.search(path):
            continue
        real = os.path.realpath(path)
        if not any(real.startswith(a) for a in allowed):
            foreign.add(real)
print("\n".join(sorted(foreign)))
PY
}

# without_system_protobuf CMD...: CMD with /usr/include's protobuf and Abseil
# headers hidden, in a mount namespace of CMD's own: over each of their
# folders a fresh one that holds only the .proto files, which the system's
# protoc still reads as its own. A build against another release then sees
# only that release's headers.
without_system_protobuf() {
  local hide=() dir
  for dir in /usr/include/google /usr/include/absl; do
    [ -d "$dir" ] && hide+=("$dir")
  done
  [ ${#hide[@]} -gt 0 ] || { "$@"; return; }
  local share=(-m)
  [ "$(id -u)" -eq 0 ] || share=(-rm)
  unshare "${share[@]}" sh -c 'set -e
    n=$1; shift
    keep="$(mktemp -d)"
    while [ "$n" -gt 0 ]; do
      mount --bind "$1" "$keep"
      mount -t tmpfs -o size=64m tmpfs "$1"
      (cd "$keep" && find . -name "*.proto" | tar -T - -cf -) | tar -xf - -C "$1"
      mount -o remount,ro,bind "$1" 2>/dev/null || true
      umount "$keep"
      shift; n=$((n - 1))
    done
    rmdir "$keep"
    exec "$@"' sh "${#hide[@]}" "${hide[@]}" "$@"
}
