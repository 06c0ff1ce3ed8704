#!/bin/sh
# Run by scripts/debian11 inside a Debian 11 root, as a user of Debian 11
# would build and use the project with Debian 11's packages alone (protobuf
# 3.12.4, CMake 3.18, GCC 10, clang 11), from a clean copy of the clone in
# /src:
#   1. the README's from-source build and install, into /opt/zeb;
#   2. examples/echo through the installed zeb_generate_cpp, with Makefiles
#      and with Ninja, developer warnings as errors, built and run;
#   3. the project taken into a parent project with FetchContent under
#      CMake 3.18, which has no PROJECT_IS_TOP_LEVEL (tests/subproject's
#      "folder" parent);
#   4. the suite through ctest, but the comparison with protoc releases and
#      buf from npm, which need Node.js;
#   5. the plugin's sources under clang, against protobuf 3.12's headers:
#      3.12 installs no compiler/cpp/names.h, and GCC lets an include of a
#      missing header pass once __has_include has failed on it;
#   6. the installed plugin inserts, under Debian 11's protoc 3.12.4, the
#      bytes that the plugin built on Debian 12 against its protobuf 3.21
#      (/out/reference-plugin, from scripts/debian11) inserts there, for
#      every fixture whose text is the same under both releases;
#   7. each release package in /packages: the tarball's plugin and the
#      .deb, installed with dpkg, insert there the bytes of that same
#      reference, for every fixture; arm64 ones under qemu.
# Usage (in the root): in_root.sh FIXTURE...   (paths below tests/protos)
set -eu
JOBS="${ZEB_JOBS:-$(nproc)}"
PROTOS=/src/tests/protos
fail() { echo "FAIL (Debian 11): $*" >&2; exit 1; }
step() { echo "== Debian 11, $(date -u +%T): $*"; }
cd /src

step "from source: cmake, cmake --build, cmake --install --prefix /opt/zeb"
cmake -S . -B build -DBUILD_TESTING=OFF >/tmp/source.log 2>&1 \
  && cmake --build build -j "$JOBS" >>/tmp/source.log 2>&1 \
  && cmake --install build --prefix /opt/zeb >>/tmp/source.log 2>&1 \
  || { tail -40 /tmp/source.log; fail "the README's build and install"; }
/opt/zeb/bin/protoc-gen-zeb --version

for generator in "Unix Makefiles" Ninja; do
  step "examples/echo through the installed zeb_generate_cpp ($generator)"
  rm -rf /tmp/echo
  cmake -Werror=dev -G "$generator" -S examples/echo -B /tmp/echo \
    -DCMAKE_PREFIX_PATH=/opt/zeb -DZEB_FRAMEWORK_INCLUDE_DIR=/src/tests/doubles/include \
    >/tmp/echo.log 2>&1 \
    && cmake --build /tmp/echo -j "$JOBS" >>/tmp/echo.log 2>&1 \
    || { tail -40 /tmp/echo.log; fail "examples/echo with $generator"; }
  /tmp/echo/echo_example | grep -q "done ran" || fail "examples/echo does not run"
done

step "FetchContent into a parent project with include(CTest)"
bash tests/subproject/parents_test.sh /src "" folder || fail "the project as a subproject"

step "the suite"
# CI's plain run compiles the full random proto set and builds under every
# standard; fewer protos and C++17 alone keep this short, as in the other
# secondary suites.
cmake -Werror=dev -S . -B build-test -DBUILD_TESTING=ON -DZEB_WERROR=ON \
  -DZEB_RANDOM_COUNT=10 -DZEB_STRICT_STANDARDS=c++17 -DZEB_DRIVER_TESTS=OFF \
  >/tmp/suite.log 2>&1 \
  && cmake --build build-test -j "$JOBS" >>/tmp/suite.log 2>&1 \
  || { tail -40 /tmp/suite.log; fail "building the suite"; }
(cd build-test && ctest --output-on-failure -j "$JOBS") || fail "the suite"

step "the plugin's sources under $(clang++ --version | head -1)"
schema="$(dirname "$(find build-test -name zeb_option.pb.h | head -1)")"
[ -f "$schema/zeb_option.pb.h" ] || fail "no zeb_option.pb.h in build-test"
for source in predictor/src/*.cpp; do
  clang++ -fsyntax-only -std=c++17 -Wall -Wextra -Werror -DZEB_VERSION='"check"' \
    -I"$schema" -Ipredictor/src "$source" || fail "clang on $source"
done

# generate PLUGIN OUT: the fixtures through Debian 11's protoc and PLUGIN.
generate() {
  plugin="$1" out="$2"
  rm -rf "$out"
  mkdir -p "$out"
  for proto in $FIXTURES; do
    protoc --experimental_allow_proto3_optional --plugin=protoc-gen-zeb="$plugin" \
      --cpp_out="$out" --zeb_out="$out" -I"$PROTOS" -I/opt/zeb/share/protoc-gen-zeb/proto \
      "$PROTOS/$proto" || fail "protoc with $plugin on $proto"
  done
}
FIXTURES="$*"
[ -n "$FIXTURES" ] || fail "no fixtures given"

# same NAME PLUGIN [EXCEPT]: PLUGIN answers --version and inserts the bytes
# of the reference, in every file but those named EXCEPT.
same() {
  "$2" --version | grep -q "^protoc-gen-zeb .* (protobuf " || fail "$1: --version"
  generate "$2" "/out/$1"
  [ -n "$(find /out/reference -name '*.pb.h')" ] || fail "no reference to compare with"
  diff -r ${3:+--exclude="$3"} /out/reference "/out/$1" >/dev/null \
    || fail "$1 inserts other text than the plugin built on Debian 12"
  echo "$1: the bytes of the plugin built on Debian 12${3:+ (but $3)}, under $(protoc --version)"
}
step "the installed plugin's text"
generate /out/reference-plugin /out/reference
# Before 3.15 a proto3 oneof member's presence is tested by reflection.
same source-build /opt/zeb/bin/protoc-gen-zeb 'p3.pb.*'
# runner ARCH PROGRAM: PROGRAM itself, or a wrapper that runs it under qemu.
runner() {
  if [ "$1" = arm64 ]; then
    printf '#!/bin/sh\nexec qemu-aarch64-static %s "$@"\n' "$2" >/tmp/plugin-qemu
    chmod +x /tmp/plugin-qemu
    echo /tmp/plugin-qemu
  else
    echo "$2"
  fi
}
found=0
for package in /packages/*.tar.gz /packages/*.deb; do
  [ -f "$package" ] || continue
  found=1
  name="$(basename "$package")"
  case "$name" in *aarch64*|*arm64*) arch=arm64 ;; *) arch=amd64 ;; esac
  step "$name"
  case "$name" in
    *.tar.gz)
      rm -rf /tmp/tar && mkdir /tmp/tar && tar -xzf "$package" -C /tmp/tar
      same "$name" "$(runner "$arch" /tmp/tar/*/bin/protoc-gen-zeb)"
      ;;
    *.deb)
      [ "$arch" = amd64 ] || dpkg --add-architecture "$arch"
      dpkg -i "$package" >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg -i $name"; }
      test -f /usr/share/protoc-gen-zeb/proto/zeb_option.proto || fail "$name: no schema"
      same "$name" "$(runner "$arch" /usr/bin/protoc-gen-zeb)"
      dpkg -r protoc-gen-zeb >/dev/null || fail "dpkg -r after $name"
      ;;
  esac
done
[ "$found" -eq 1 ] || echo "(no release packages given)"
step "passed"
