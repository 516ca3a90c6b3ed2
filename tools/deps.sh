#!/usr/bin/env bash
# Installs what is missing on a Debian machine; does nothing when all is there.
#   tools/deps.sh start   what building and starting the programs needs (tools/start.sh,
#                         tools/quelvo-cli)
#   tools/deps.sh         everything: also the native build with its sanitizers, the
#                         fuzzers and the benchmarks' peers (tools/test.sh, tools/bench.sh)
set -euo pipefail

# The Windows build and Wine with Chinese text. GoogleTest's sources are here too: the one
# build tree is configured with its tests, even when only the programs are built.
start_set=(cmake ninja-build g++-mingw-w64-i686-posix mingw-w64-tools wine wine32:i386
           xvfb xauth googletest fonts-wqy-microhei locales)
test_set=(g++ python3 nlohmann-json3-dev rapidjson-dev libpugixml-dev libtinyxml2-dev clang libclang-rt-14-dev
          dpkg-dev)
test_set+=(ffmpeg)  # the recorder's tests make their media with ffmpeg and judge it with ffprobe

wanted=("${start_set[@]}")
[ "${1:-}" = start ] || wanted+=("${test_set[@]}")

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in "${wanted[@]}"; do
  have_pkg "$p" || need+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#need[@]} -gt 0 ]; then
  echo "deps: installing ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Wine takes its code page and language from the C library's locale: Chinese needs zh_CN.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "deps: generating the zh_CN.UTF-8 locale"
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# The XML benchmark peers are compiled from Debian's own sources with the project's flags
# (also by the cross compiler): apt needs a deb-src entry of the archive the binary
# packages come from. Written once, next to the system's own entries.
src_list=/etc/apt/sources.list.d/quelvo-deb-src.sources
if [ "${1:-}" != start ] && [ ! -f "$src_list" ] && ! grep -rqs '^\(deb-src\|Types:.*deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  main_list=/etc/apt/sources.list.d/debian.sources
  if [ -f "$main_list" ]; then
    echo "deps: adding the deb-src entries of $main_list"
    sed 's/^Types: *deb$/Types: deb-src/' "$main_list" | $SUDO tee "$src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    echo "deps: adding the deb-src entries of /etc/apt/sources.list"
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | $SUDO tee "${src_list%.sources}.list" >/dev/null
  fi
  $SUDO apt-get update -qq
fi
