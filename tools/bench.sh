#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures and the ratios against its peer.
#   tools/bench.sh              all of them
#   tools/bench.sh text json    some (text natively; json and xml natively and in the Windows
#                               release build under Wine; net ui gfx cli under Wine)
# The native ones are built optimised, without sanitizers, in build/bench; the Windows
# data-library ones with the release build's compiler and flags in build/bench-win. The
# XML peers are compiled from Debian's sources, fetched once into build/peer-src.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh"
build_root=${QV_BUILD_ROOT:-$root/build}
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(text json xml net ui gfx cli)

native=() release=() windows=()
for w in "${wanted[@]}"; do
  case "$w" in
    text) native+=("$w") ;;
    json|xml) native+=("$w"); release+=("$w") ;;
    net|ui|gfx|cli) windows+=("$w") ;;
    *) echo "bench: no benchmark '$w' (text json xml net ui gfx cli)" >&2; exit 2 ;;
  esac
done

bench_exe() {
  case "$1" in
    text) echo text_bench ;; json) echo json_bench ;; xml) echo xml_load_bench ;;
    net) echo net_http_bench ;; ui) echo "ui_dispatch_bench ui_window_bench ui_background_bench" ;; gfx) echo gfx_bench ;;
    cli) echo "cli_rooms_bench cli_record_bench" ;;
  esac
}

peer_src="$build_root/peer-src"
if [ ${#native[@]} -gt 0 ] || [ ${#release[@]} -gt 0 ]; then
  if ! ls "$peer_src"/pugixml-*/src/pugixml.cpp "$peer_src"/tinyxml2-*/tinyxml2.cpp >/dev/null 2>&1; then
    echo "bench: fetching the sources of pugixml and tinyxml2 into $peer_src"
    mkdir -p "$peer_src"
    (cd "$peer_src" && apt-get source -qq pugixml tinyxml2 >/dev/null 2>&1) ||
      echo "bench: apt-get source pugixml tinyxml2 failed; the XML peers come from the host's libraries" >&2
  fi
fi

if [ ${#native[@]} -gt 0 ]; then
  cmake -S . -B "$build_root/bench" -G Ninja -DQV_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DQV_PARTS="${native[*]}" \
        -DQV_PEER_SOURCES="$peer_src" >/dev/null
  cmake --build "$build_root/bench" -j "$(nproc)" --target $(for w in "${native[@]}"; do bench_exe "$w"; done)
  for w in "${native[@]}"; do
    echo "== $w"
    "$build_root/bench/bench/$w/$(bench_exe "$w")"
  done
fi

if [ ${#release[@]} -gt 0 ] || [ ${#windows[@]} -gt 0 ]; then
  # The serve row opens 10,000 loopback connections: both ends are open files of the
  # wineserver started below, so it gets all the open files this shell may have.
  ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
  source "$root/tools/wine-env.sh"
  if [ ${#release[@]} -gt 0 ]; then
    cmake -S . -B "$build_root/bench-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=Release -DQV_PARTS="${release[*]}" -DQV_PEER_SOURCES="$peer_src" >/dev/null
    cmake --build "$build_root/bench-win" -j "$(nproc)" --target $(for w in "${release[@]}"; do bench_exe "$w"; done)
  fi
  export QV_WIN_BUILD="$build_root/win"
  [ ${#windows[@]} -eq 0 ] || qv_build_windows ""
  qv_run_wine private
  for w in "${release[@]}"; do
    echo "== $w (Windows release build, i686 under Wine)"
    wine "$build_root/bench-win/bench/$w/$(bench_exe "$w").exe"
  done
  for w in "${windows[@]}"; do
    echo "== $w (under Wine)"
    for e in $(bench_exe "$w"); do wine "$QV_WIN_BUILD/bench/$w/$e.exe"; done
  done
fi
