#!/usr/bin/env bash
# Builds everything and starts the tool: under Wine on your display, or on a private
# Xvfb display when there is none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh"
build_root=${QV_BUILD_ROOT:-$root/build}
export QV_WIN_BUILD="$build_root/win"
cmake -S . -B "$QV_WIN_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQV_PARTS="" >/dev/null
cmake --build "$QV_WIN_BUILD" -j "$(nproc)"

source "$root/tools/wine-env.sh"
trap qv_stop_started EXIT
trap "exit 130" INT TERM
qv_start_display user
qv_start_wine
echo "start: $QV_WIN_BUILD/bin/quelvo.exe"
wine "$QV_WIN_BUILD/bin/quelvo.exe" "$@"
