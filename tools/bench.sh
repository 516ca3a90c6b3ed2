#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures and the ratios against its peer.
#   tools/bench.sh              all of them
#   tools/bench.sh text json    some (text json xml natively; net ui gfx under Wine)
# The native ones are built optimised, without sanitizers, in build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh"
build_root=${QV_BUILD_ROOT:-$root/build}
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(text json xml net ui gfx)

native=() windows=()
for w in "${wanted[@]}"; do
  case "$w" in
    text|json|xml) native+=("$w") ;;
    net|ui|gfx) windows+=("$w") ;;
    *) echo "bench: no benchmark '$w' (text json xml net ui gfx)" >&2; exit 2 ;;
  esac
done

if [ ${#native[@]} -gt 0 ]; then
  cmake -S . -B "$build_root/bench" -G Ninja -DQV_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_root/bench" -j "$(nproc)"
  for w in "${native[@]}"; do
    case "$w" in
      text) exe=text_bench ;; json) exe=json_bench ;; xml) exe=xml_load_bench ;;
    esac
    echo "== $w"
    "$build_root/bench/bench/$w/$exe"
  done
fi

if [ ${#windows[@]} -gt 0 ]; then
  export QV_WIN_BUILD="$build_root/win"
  # The serve row opens 10,000 loopback connections: both ends are open files of the
  # wineserver started below, so it gets all the open files this shell may have.
  ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
  source "$root/tools/wine-env.sh"
  qv_build_windows ""
  qv_run_wine private
  for w in "${windows[@]}"; do
    case "$w" in
      net) exe=net_http_bench ;; ui) exe="ui_dispatch_bench ui_window_bench ui_background_bench" ;; gfx) exe=gfx_bench ;;
    esac
    echo "== $w (under Wine)"
    for e in $exe; do wine "$QV_WIN_BUILD/bench/$w/$e.exe"; done
  done
fi
