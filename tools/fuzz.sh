#!/usr/bin/env bash
# Builds the fuzzers with clang and libFuzzer and runs one for a given time.
#   tools/fuzz.sh json_parse 300      fuzz_json_parse for 300 seconds, growing its corpus
#   tools/fuzz.sh --list              the fuzzers there are
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh"
build="${QV_BUILD_ROOT:-$root/build}/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
if [ "${1:-}" = "--list" ] || [ $# -lt 1 ]; then
  find "$build" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x ! -name 'fuzz_replay_*' -printf '%f\n' | sed 's/^fuzz_//' | sort
  exit 0
fi
name=$1 seconds=${2:-60}
exe=$(find "$build" -type f -name "fuzz_$name" -perm -u+x | head -1)
[ -n "$exe" ] || { echo "fuzz: no fuzzer $name (tools/fuzz.sh --list)" >&2; exit 2; }
corpus=$(cat "$build/fuzz-corpus/$name" 2>/dev/null || true)
work=$(mktemp -d)
echo "fuzz: $exe for ${seconds}s; new inputs in $work (copy the useful ones into the committed corpus)"
# libFuzzer writes crash inputs into the current folder: keep them out of the tree.
cd "$work"
"$exe" -max_total_time="$seconds" -timeout=10 "$work" ${corpus:+"$corpus"}
