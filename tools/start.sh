#!/usr/bin/env bash
# Builds the two programs (not the tests and benchmarks) and starts the tool: under Wine
# on your display, or on a private Xvfb display when there is none. Installs only what
# that needs (tools/deps.sh start); tools/test.sh installs the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh" start
build_root=${QV_BUILD_ROOT:-$root/build}
export QV_WIN_BUILD="$build_root/win"
source "$root/tools/wine-env.sh"
qv_build_windows "" quelvo quelvo-cli
qv_run_wine user
echo "start: $QV_WIN_BUILD/bin/quelvo.exe"
wine "$QV_WIN_BUILD/bin/quelvo.exe" "$@"
