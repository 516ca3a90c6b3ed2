#!/usr/bin/env bash
# Builds everything and starts the tool: under Wine on your display, or on a private
# Xvfb display when there is none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh"
build_root=${QV_BUILD_ROOT:-$root/build}
export QV_WIN_BUILD="$build_root/win"
source "$root/tools/wine-env.sh"
qv_build_windows ""
qv_run_wine user
echo "start: $QV_WIN_BUILD/bin/quelvo.exe"
wine "$QV_WIN_BUILD/bin/quelvo.exe" "$@"
