#!/usr/bin/env bash
# Unpacks each release package into a scratch root (nothing is installed
# into the machine) and uses it from there: the packaged plugin answers
# --version (naming protobuf's release) and --help, and inserts exactly the
# text a source build of the plugin inserts, under the system's protoc and
# protoc 36. An arm64 plugin runs under qemu-aarch64, driven by protoc 36's
# own arm64 build, also under qemu, and inserts exactly the amd64 package's
# text, for an editions file and a file without cc_generic_services too. The
# example consumer builds against the packaged CMake package and the
# system's protobuf and runs (amd64); an editions example builds against the
# packaged CMake package and PROTOBUF_RELEASE's, with the system's protos
# (libprotobuf-dev's, of an older release) beside the package's in
# include/. The plugins are linked statically, each .deb depends on nothing
# and passes lintian.
# Usage: package_test.sh SOURCE_DIR SOURCE_PLUGIN NPM_PROTOC_BIN PROTOBUF_RELEASE
#                        PROTOBUF_PREFIX_PATH PACKAGE...
# NPM_PROTOC_BIN: the bin folder of npm's protoc package, with its
# protoc-linux-x86_64 and protoc-linux-aarch_64; PROTOBUF_PREFIX_PATH:
# CMAKE_PREFIX_PATH of an install of PROTOBUF_RELEASE for this machine.
set -euo pipefail
SRC="$1"
SOURCE_PLUGIN="$2"
NPM_PROTOC_BIN="$3"
PROTOBUF_RELEASE="$4"
PROTOBUF_PREFIX_PATH="$5"
shift 5
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
PROTOS="$SRC/tests/protos"
SYSROOT=/usr/aarch64-linux-gnu

fail() { echo "FAIL: $*" >&2; exit 1; }

# Inserted text: every fixture below whose text does not depend on the
# protobuf the plugin is built against (no ctype fields).
FIXTURES=(demo/echo.proto cases/no_generic_services.proto shapes/p3.proto shapes/p2.proto
          other/common.proto runtime/rich.proto cases/two_services.proto)
# Taken by the packaged plugins (protobuf 36), not by the source build.
EDITIONS=(editions/echo2023.proto)
generate() {  # generate PROTOC PLUGIN OUT_DIR PROTO...
  local protoc="$1" plugin="$2" out="$3"
  shift 3
  mkdir -p "$out"
  $protoc --plugin=protoc-gen-zeb="$plugin" --cpp_out="$out" --zeb_out="$out" \
    -I"$PROTOS" -I"$SRC/predictor/proto" "${@/#/$PROTOS/}" \
    2>"$WORK/protoc.log" || { cat "$WORK/protoc.log"; fail "$protoc with $plugin"; }
}

# Where the amd64 package's text for the editions fixture went, for arm64.
AMD64_TEXT=""

check_prefix() {  # check_prefix NAME ARCH PREFIX
  local name="$1" arch="$2" prefix="$3" protoc run=() plugin="$3/bin/protoc-gen-zeb"
  echo "== $name: $prefix"
  test -x "$plugin" || fail "$name: no bin/protoc-gen-zeb"
  test -f "$prefix/share/protoc-gen-zeb/proto/zeb_option.proto" \
    || fail "$name: no share/protoc-gen-zeb/proto/zeb_option.proto"
  [ ! -e "$prefix/include" ] || fail "$name: installs into include/"
  test -f "$prefix/share/doc/protoc-gen-zeb/LICENSE" || fail "$name: no LICENSE"
  test -f "$prefix/share/doc/protoc-gen-zeb/CHANGELOG.md" || fail "$name: no CHANGELOG.md"
  if [ "$arch" = arm64 ]; then
    run=(qemu-aarch64 -L "$SYSROOT")
    readelf -h "$plugin" | grep -q "Machine:.*AArch64" || fail "$name: not an AArch64 program"
    # protoc runs the plugin as a program of its own: here through qemu.
    printf '#!/bin/sh\nexec qemu-aarch64 -L %s %s "$@"\n' "$SYSROOT" "$plugin" \
      >"$WORK/$name-plugin"
    chmod +x "$WORK/$name-plugin"
    plugin="$WORK/$name-plugin"
  fi
  # Protobuf, the C++ runtime and the C library are inside: no program
  # interpreter, no shared library.
  ! readelf -lW "$prefix/bin/protoc-gen-zeb" | grep -q "program interpreter" \
    || fail "$name: the plugin is not linked statically"
  ! readelf -dW "$prefix/bin/protoc-gen-zeb" | grep -q "(NEEDED)" \
    || fail "$name: the plugin needs shared libraries"
  # One version everywhere: the package, --version, the CMake package, the
  # changelog; --version names protobuf's release as protoc --version does.
  "${run[@]}" "$prefix/bin/protoc-gen-zeb" --version \
    | grep -qx "protoc-gen-zeb $VERSION (protobuf $PROTOBUF_RELEASE)" \
    || fail "$name: --version does not say $VERSION and protobuf $PROTOBUF_RELEASE"
  "${run[@]}" "$prefix/bin/protoc-gen-zeb" --help | grep -q "^Usage: protoc-gen-zeb" \
    || fail "$name: --help does not answer"
  grep -q "PACKAGE_VERSION \"$VERSION\"" "$(find "$prefix" -name ZebCodegenConfigVersion.cmake)" \
    || fail "$name: the CMake package's version is not $VERSION"
  grep -q "^## $VERSION " "$prefix/share/doc/protoc-gen-zeb/CHANGELOG.md" \
    || fail "$name: CHANGELOG.md has no entry for $VERSION"

  local protocs=("$NPM_PROTOC_BIN/protoc-linux-x86_64" /usr/bin/protoc)
  [ "$arch" = amd64 ] || protocs=("qemu-aarch64 $NPM_PROTOC_BIN/protoc-linux-aarch_64")
  for protoc in "${protocs[@]}"; do
    # The source build runs here, under the same release of protoc.
    local reference="$protoc"
    [ "$arch" = amd64 ] || reference="$NPM_PROTOC_BIN/protoc-linux-x86_64"
    generate "$reference" "$SOURCE_PLUGIN" "$WORK/$name/source" "${FIXTURES[@]}"
    generate "$protoc" "$plugin" "$WORK/$name/packaged" "${FIXTURES[@]}"
    diff -r "$WORK/$name/source" "$WORK/$name/packaged" >/dev/null \
      || fail "$name: $($protoc --version) inserts other text with the packaged plugin"
    rm -rf "$WORK/$name/source" "$WORK/$name/packaged"
  done

  generate "${protocs[0]}" "$plugin" "$WORK/$name/editions" "${EDITIONS[@]}"
  grep -q "class PROTOBUF_INTERNAL_EXPORT_editions_2fecho2023_2eproto EchoService_StubCallMapper " \
    "$WORK/$name/editions/editions/echo2023.pb.h" \
    || fail "$name: nothing inserted for the editions file"
  if [ "$arch" = amd64 ]; then
    [ -n "$AMD64_TEXT" ] || AMD64_TEXT="$WORK/$name/editions"
  else
    [ -n "$AMD64_TEXT" ] || fail "$name: no amd64 package to compare the arm64 text with"
    diff -r "$AMD64_TEXT" "$WORK/$name/editions" >/dev/null \
      || fail "$name: the arm64 plugin inserts other text than the amd64 one"
    echo "$name: under qemu, the same text as the amd64 package"
    return
  fi

  # The example against the packaged CMake package and the system's protobuf.
  cp -r "$SRC/examples/echo" "$WORK/$name/echo"
  cmake -S "$WORK/$name/echo" -B "$WORK/$name/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DZEB_FRAMEWORK_INCLUDE_DIR="$SRC/tests/doubles/include" >"$WORK/$name/log" 2>&1 \
    || { cat "$WORK/$name/log"; fail "$name: the example does not configure"; }
  grep -q "Found Protobuf: .*3\.21" "$WORK/$name/log" \
    || { cat "$WORK/$name/log"; fail "$name: the example did not find the system's protobuf"; }
  cmake --build "$WORK/$name/build" -j 2 >>"$WORK/$name/log" 2>&1 \
    || { tail -30 "$WORK/$name/log"; fail "$name: the example does not build"; }
  "$WORK/$name/build/echo_example" | grep -q "done ran" \
    || fail "$name: the example does not run"
}

# The editions example through the package installed where libprotobuf-dev's
# protos are, as the .deb is in /usr: an older release's descriptor.proto in
# PREFIX/include, while the build uses PROTOBUF_RELEASE. protoc must read
# PROTOBUF_RELEASE's, which declares the features option.
check_schema_folder() {  # check_schema_folder NAME PREFIX
  local name="$1" prefix="$2" work="$WORK/$1/implicit"
  mkdir -p "$prefix/include/google/protobuf"
  cp /usr/include/google/protobuf/*.proto "$prefix/include/google/protobuf/"
  cp -r "$SRC/examples/echo" "$work"
  cp "$SRC/tests/package/echo_implicit.proto" "$work/echo.proto"
  cmake -S "$work" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix;$PROTOBUF_PREFIX_PATH" \
    -DZEB_FRAMEWORK_INCLUDE_DIR="$SRC/tests/doubles/include" >"$work.log" 2>&1 \
    || { cat "$work.log"; fail "$name: the editions example does not configure"; }
  grep -q "^protobuf_DIR:PATH=${PROTOBUF_PREFIX_PATH%%;*}/" "$work/build/CMakeCache.txt" \
    || fail "$name: the editions example does not use protobuf $PROTOBUF_RELEASE"
  cmake --build "$work/build" -j 2 >>"$work.log" 2>&1 \
    || { tail -30 "$work.log"; fail "$name: the editions example does not build"; }
  "$work/build/echo_example" | grep -q "done ran" \
    || fail "$name: the editions example does not run"
  echo "$name: an editions file builds with libprotobuf-dev's protos in include/"
  rm -rf "$prefix/include"
}

check_deb() {  # check_deb DEB
  local deb="$1" arch triplet root
  arch="$(dpkg-deb -f "$deb" Architecture)"
  [[ "$(basename "$deb")" == protoc-gen-zeb_"$VERSION"_"$arch".deb ]] || fail "deb named $deb"
  root="$WORK/deb-$arch"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root"
  triplet="$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
  test -f "$root/usr/lib/$triplet/cmake/ZebCodegen/ZebCodegenConfig.cmake" \
    || fail "deb $arch: no CMake package under /usr/lib/$triplet/cmake"
  check_prefix "deb-$arch" "$arch" "$root/usr"
  [ "$arch" != amd64 ] || check_schema_folder "deb-$arch" "$root/usr"

  local depends
  depends="$(dpkg-deb -f "$deb" Depends)"
  [ -z "$depends" ] || fail "deb $arch depends on: $depends"
  [ "$(dpkg-deb -f "$deb" Recommends)" = protobuf-compiler ] \
    || fail "deb $arch: no Recommends: protobuf-compiler"
  lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings on $deb"
}

check_tarball() {  # check_tarball TARBALL
  local tarball="$1" processor arch root top
  processor="${tarball##*-linux-}"
  processor="${processor%.tar.gz}"
  case "$processor" in
    x86_64) arch=amd64 ;;
    aarch64) arch=arm64 ;;
    *) fail "tarball named $tarball" ;;
  esac
  [[ "$(basename "$tarball")" == protoc-gen-zeb-"$VERSION"-linux-"$processor".tar.gz ]] \
    || fail "tarball named $tarball"
  root="$WORK/tar-$arch"
  mkdir -p "$root"
  tar -xzf "$tarball" -C "$root"
  top="$(find "$root" -mindepth 1 -maxdepth 1 -type d)"
  test -f "$top/lib/cmake/ZebCodegen/ZebCodegenConfig.cmake" \
    || fail "tarball $arch: no CMake package under lib/cmake"
  # Owned by root, and the same permissions whatever the umask.
  tar -tvzf "$tarball" | awk '$2 != "0/0" && $2 != "root/root" { bad = 1 } END { exit bad }' \
    || fail "tarball $arch: members not owned by root"
  check_prefix "tar-$arch" "$arch" "$top"
  [ ! -e "$top/share/lintian" ] || fail "tarball $arch: holds lintian's overrides"
}

VERSION="$(basename "$1" | sed -nE 's/^protoc-gen-zeb[_-]([0-9.]+)[_-].*/\1/p')"
# amd64 first: the arm64 text is compared with its.
checked=0
for package in $(printf '%s\n' "$@" | grep -E '_amd64\.deb$|x86_64\.tar\.gz$') \
               $(printf '%s\n' "$@" | grep -E '_arm64\.deb$|aarch64\.tar\.gz$'); do
  case "$package" in
    *.deb) check_deb "$package" ;;
    *.tar.gz) check_tarball "$package" ;;
  esac
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no package to check among: $*"
echo "packages: ok ($checked checked)"
