#!/usr/bin/env bash
# Unpacks each release package into a scratch root (nothing is installed
# into the machine) and uses it from there: the example consumer builds
# against the packaged CMake package and the system's protobuf and runs;
# the system's protoc and protoc 36 with the packaged plugin insert exactly
# the text a source build of the plugin inserts; the packaged plugin takes an
# editions file. The .deb depends on libc6 alone and passes lintian.
# Usage: package_test.sh DEB TARBALL SOURCE_PLUGIN NEWEST_PROTOC SOURCE_DIR
set -euo pipefail
DEB="$1"
TARBALL="$2"
SOURCE_PLUGIN="$3"
NEWEST_PROTOC="$4"
SRC="$5"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
PROTOS="$SRC/tests/protos"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Inserted text: every fixture below whose text does not depend on the
# protobuf the plugin is built against (no ctype fields).
FIXTURES=(demo/echo.proto shapes/p3.proto shapes/p2.proto other/common.proto
          runtime/rich.proto cases/two_services.proto)
generate() {  # generate PROTOC PLUGIN OUT_DIR
  mkdir -p "$3"
  "$1" --plugin=protoc-gen-zeb="$2" --cpp_out="$3" --zeb_out="$3" \
    -I"$PROTOS" -I"$SRC/predictor/proto" "${FIXTURES[@]/#/$PROTOS/}" \
    2>"$WORK/protoc.log" || { cat "$WORK/protoc.log"; fail "$1 with $2"; }
}

check_prefix() {  # check_prefix NAME PREFIX
  local name="$1" prefix="$2" protoc
  echo "== $name: $prefix"
  test -x "$prefix/bin/protoc-gen-zeb" || fail "$name: no bin/protoc-gen-zeb"
  test -f "$prefix/include/zeb_option.proto" || fail "$name: no include/zeb_option.proto"
  test -f "$prefix/share/doc/protoc-gen-zeb/LICENSE" || fail "$name: no LICENSE"
  test -f "$prefix/share/doc/protoc-gen-zeb/CHANGELOG.md" || fail "$name: no CHANGELOG.md"
  # One version everywhere: the package, --version, the CMake package, the
  # changelog.
  "$prefix/bin/protoc-gen-zeb" --version | grep -q "^protoc-gen-zeb $VERSION " \
    || fail "$name: --version does not say $VERSION"
  grep -q "PACKAGE_VERSION \"$VERSION\"" "$(find "$prefix" -name ZebCodegenConfigVersion.cmake)" \
    || fail "$name: the CMake package's version is not $VERSION"
  grep -q "^## $VERSION " "$prefix/share/doc/protoc-gen-zeb/CHANGELOG.md" \
    || fail "$name: CHANGELOG.md has no entry for $VERSION"

  for protoc in /usr/bin/protoc "$NEWEST_PROTOC"; do
    generate "$protoc" "$SOURCE_PLUGIN" "$WORK/$name/source"
    generate "$protoc" "$prefix/bin/protoc-gen-zeb" "$WORK/$name/packaged"
    diff -r "$WORK/$name/source" "$WORK/$name/packaged" >/dev/null \
      || fail "$name: $("$protoc" --version) inserts other text with the packaged plugin"
    rm -rf "$WORK/$name/source" "$WORK/$name/packaged"
  done

  mkdir -p "$WORK/$name/editions"
  "$NEWEST_PROTOC" --plugin=protoc-gen-zeb="$prefix/bin/protoc-gen-zeb" \
    --cpp_out="$WORK/$name/editions" --zeb_out="$WORK/$name/editions" \
    -I"$PROTOS" -I"$SRC/predictor/proto" "$PROTOS/editions/echo2023.proto" \
    2>"$WORK/protoc.log" \
    || { cat "$WORK/protoc.log"; fail "$name: the packaged plugin does not take an editions file"; }
  grep -q "class EchoService_StubCallMapper" "$WORK/$name/editions/editions/echo2023.pb.h" \
    || fail "$name: nothing inserted for the editions file"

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

VERSION="$(dpkg-deb -f "$DEB" Version)"
[[ "$(basename "$DEB")" == protoc-gen-zeb_"$VERSION"_*.deb ]] || fail "deb named $DEB"
[[ "$(basename "$TARBALL")" == protoc-gen-zeb-"$VERSION"-linux-*.tar.gz ]] \
  || fail "tarball named $TARBALL"

mkdir -p "$WORK/deb-root"
dpkg-deb -x "$DEB" "$WORK/deb-root"
test -f "$WORK/deb-root/usr/lib/$(gcc -print-multiarch)/cmake/ZebCodegen/ZebCodegenConfig.cmake" \
  || fail "deb: no CMake package under /usr/lib/<triplet>/cmake"
check_prefix deb "$WORK/deb-root/usr"

depends="$(dpkg-deb -f "$DEB" Depends)"
[[ "$depends" =~ ^libc6(\ \([^\)]*\))?$ ]] || fail "deb depends on: $depends"
[ "$(dpkg-deb -f "$DEB" Recommends)" = protobuf-compiler ] || fail "deb: no Recommends: protobuf-compiler"
lintian --fail-on error,warning "$DEB" || fail "lintian reports errors or warnings"

mkdir -p "$WORK/tar-root"
tar -xzf "$TARBALL" -C "$WORK/tar-root"
top="$(find "$WORK/tar-root" -mindepth 1 -maxdepth 1 -type d)"
test -f "$top/lib/cmake/ZebCodegen/ZebCodegenConfig.cmake" \
  || fail "tarball: no CMake package under lib/cmake"
check_prefix tarball "$top"
echo "packages: ok"
