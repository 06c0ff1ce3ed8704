#!/usr/bin/env bash
# zeb_generate_cpp refuses, when CMake configures, every argument it does not
# know, naming it: a misspelt keyword alone, after an option, or taken as a
# value of the list before it, and a keyword without its value. Each case
# calls the function in a CMake script, where the checks come before
# anything that needs a project; the message is compared whole.
# Usage: arguments_test.sh SOURCE_DIR
set -euo pipefail
SRC="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/SRC"
known="(known: TARGET, OUT_DIR, EXPORT_MACRO, PROTOS, IMPORT_DIRS, STANDALONE, MESSAGES)"
status=0

# message ARGS...: the text of the error zeb_generate_cpp(ARGS) stops with,
# on one line; empty when there is none.
message() {
  printf 'include("%s/cmake/ZebGenerate.cmake")\nzeb_generate_cpp(%s)\n' "$SRC" "$*" \
    >"$WORK/case.cmake"
  (cd "$WORK" && cmake -P case.cmake 2>&1 || true) \
    | sed -n '/(message):$/,/^Call Stack/p' | sed '1d;$d' | tr -s ' \n' ' ' | sed 's/ $//;s/^ //'
}

# refused EXPECTED ARGS...
refused() {
  local expected="$1" actual
  shift
  actual="$(message "$@")"
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: zeb_generate_cpp($*)"
    echo "  expected: $expected"
    echo "  actual:   $actual"
    status=1
  fi
}

refused "zeb_generate_cpp: unknown argument MESSGES $known" \
  TARGET app STANDALONE MESSGES PROTOS a.proto
refused "zeb_generate_cpp: unknown argument STANDALON $known" \
  TARGET app STANDALON MESSAGES PROTOS a.proto
refused "zeb_generate_cpp: unknown argument app, Target $known" \
  app Target TARGET app PROTOS a.proto
refused "zeb_generate_cpp: unknown argument IMPORT_DIR, taken as one of PROTOS and no file there $known" \
  TARGET app PROTOS a.proto IMPORT_DIR protos
refused "zeb_generate_cpp: unknown argument OUTDIR, taken as one of IMPORT_DIRS and no file there $known" \
  TARGET app PROTOS a.proto IMPORT_DIRS protos OUTDIR gen
refused "zeb_generate_cpp: OUT_DIR without a value" TARGET app PROTOS a.proto OUT_DIR
refused "zeb_generate_cpp: EXPORT_MACRO, PROTOS without a value" TARGET app EXPORT_MACRO PROTOS
# A folder in capitals is a folder.
actual="$(message TARGET app PROTOS a.proto IMPORT_DIRS SRC)"
if [[ "$actual" == *"unknown argument"* ]]; then
  echo "FAIL: an existing folder SRC refused: $actual"
  status=1
fi
[ "$status" -eq 0 ] && echo "zeb_generate_cpp arguments: ok"
exit "$status"
