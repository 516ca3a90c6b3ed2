#!/usr/bin/env bash
# Runs the HTTP benchmark under the Wine set up for the tests of a build root:
#   QV_BUILD_ROOT=/path/to/build bench/net/run.sh [small-count]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export QV_WIN_BUILD="${QV_BUILD_ROOT:-$root/build}/win"
exe="$QV_WIN_BUILD/bench/net/net_http_bench.exe"
[ -x "$exe" ] || { echo "build first: $exe is missing (tools/test.sh builds it)" >&2; exit 1; }
source "$root/tools/wine-env.sh"
trap qv_stop_started EXIT
qv_start_display private
qv_start_wine
wine "$exe" "$@"
