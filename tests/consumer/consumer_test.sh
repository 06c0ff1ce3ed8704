#!/usr/bin/env bash
# Installs the built project into a temporary prefix, builds examples/echo
# against that installation alone, runs it, and checks that regeneration
# follows the protos and the plugin: nothing touched, nothing regenerated.
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD="$1"
SRC="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

cp -r "$SRC/examples/echo" "$WORK/echo"
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
test -x "$WORK/prefix/bin/protoc-gen-zeb"
test -f "$WORK/prefix/share/protoc-gen-zeb/proto/zeb_option.proto"

cmake -S "$WORK/echo" -B "$WORK/build" -DCMAKE_PREFIX_PATH="$WORK/prefix" \
  -DZEB_FRAMEWORK_INCLUDE_DIR="$SRC/tests/doubles/include" >/dev/null
cmake --build "$WORK/build" -j 2 >"$WORK/first.log"

out="$("$WORK/build/echo_example")"
echo "$out"
grep -q "sub-calls: 4, skipped: 4, items back: 10, last: item9" <<<"$out"
grep -q "done ran" <<<"$out"
grep -q "server: 404 Not found service: EchoService" <<<"$out"

regenerated() {  # did the last build run protoc on echo.proto?
  cmake --build "$WORK/build" -j 2 >"$WORK/again.log"
  grep -q "protoc-gen-zeb: echo.proto" "$WORK/again.log"
}
if regenerated; then echo "FAIL: regenerated with nothing touched"; exit 1; fi
sleep 1
touch "$WORK/echo/echo.proto"
regenerated || { echo "FAIL: touching the proto did not regenerate"; exit 1; }
sleep 1
touch "$WORK/prefix/bin/protoc-gen-zeb"
regenerated || { echo "FAIL: a newer plugin did not regenerate"; exit 1; }
if regenerated; then echo "FAIL: regenerated twice"; exit 1; fi

# A target that already uses target_link_libraries' plain signature, and one
# that uses the keyword signature after zeb_generate_cpp.
mkdir -p "$WORK/plain"
cp "$WORK/echo/echo.proto" "$WORK/echo/main.cpp" "$WORK/plain/"
cat >"$WORK/plain/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(zeb_plain LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(ZebCodegen CONFIG REQUIRED)
find_package(Threads REQUIRED)
add_executable(plain main.cpp)
target_link_libraries(plain Threads::Threads)
zeb_generate_cpp(TARGET plain PROTOS echo.proto)
target_include_directories(plain PRIVATE ${FRAMEWORK})
add_executable(keyword main.cpp)
zeb_generate_cpp(TARGET keyword PROTOS echo.proto OUT_DIR gen_keyword)
target_link_libraries(keyword PRIVATE Threads::Threads)
target_include_directories(keyword PRIVATE ${FRAMEWORK})
CMAKE
cmake -S "$WORK/plain" -B "$WORK/plain/build" -DCMAKE_PREFIX_PATH="$WORK/prefix" \
  -DFRAMEWORK="$SRC/tests/doubles/include" >"$WORK/plain.log" 2>&1 \
  || { cat "$WORK/plain.log"; echo "FAIL: configure with both signatures"; exit 1; }
cmake --build "$WORK/plain/build" -j 2 >>"$WORK/plain.log" 2>&1 \
  || { tail -30 "$WORK/plain.log"; echo "FAIL: build with both signatures"; exit 1; }
"$WORK/plain/build/plain" | grep -q "done ran"
"$WORK/plain/build/keyword" | grep -q "done ran"
echo "consumer example: ok"
