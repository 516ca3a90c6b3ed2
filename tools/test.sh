#!/usr/bin/env bash
# Builds everything and runs every test: the Windows build under Wine, the portable
# libraries natively with AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/test.sh                 all tests
#   tools/test.sh -R text_ops     only tests whose name matches (any ctest arguments)
# QV_PARTS="json xml" limits the build to some folders; QV_BUILD_ROOT moves the build folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh"

build_root=${QV_BUILD_ROOT:-$root/build}
jobs=$(nproc)
export QV_WIN_BUILD="$build_root/win"
native="$build_root/linux"

source "$root/tools/wine-env.sh"
qv_build_windows "${QV_PARTS:-}"
cmake -S . -B "$native" -G Ninja -DQV_PARTS="${QV_PARTS:-}" >/dev/null
cmake --build "$native" -j "$jobs"

qv_run_wine private

status=0
# A full run that finds no test has failed; a run limited to some folders may find none natively.
notests=ignore
[ -z "${QV_PARTS:-}" ] && notests=error
echo "== Windows build, under Wine"
ctest --test-dir "$QV_WIN_BUILD" --no-tests=$notests --output-on-failure -j "$jobs" --timeout 900 "$@" || status=1
echo "== native build, with sanitizers"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$native" --no-tests=$notests --output-on-failure -j "$jobs" --timeout 900 "$@" || status=1
exit $status
