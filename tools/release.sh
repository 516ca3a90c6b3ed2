#!/usr/bin/env bash
# Builds the release programs (optimised, stripped, static runtime) and packs quelvo.exe,
# quelvo-cli.exe and a short read-me into dist/quelvo-<version>-win32.zip.
#   tools/release.sh            the package; QV_BUILD_ROOT moves the build folder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/deps.sh"

build_root=${QV_BUILD_ROOT:-$root/build}
release="$build_root/release"
cmake -S . -B "$release" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DQV_PARTS="app cli ui gfx net json xml" >/dev/null
cmake --build "$release" -j "$(nproc)" --target quelvo quelvo-cli

version=$(sed -n 's/^#define QV_VERSION_TEXT "\(.*\)"$/\1/p' "$release/app/QuelvoVersion.h")
[ -n "$version" ] || { echo "release: no version in $release/app/QuelvoVersion.h" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for exe in quelvo.exe quelvo-cli.exe; do
  i686-w64-mingw32-strip --strip-all -o "$stage/$exe" "$release/bin/$exe"
  # The stripped copy is also what the package test finds beside the release build.
  cp "$stage/$exe" "$release/bin/$exe.stripped"
done
sed "s/@VERSION@/$version/" "$root/docs/release-readme.txt" | sed 's/$/\r/' >"$stage/README.txt"

mkdir -p "$root/dist"
package="$root/dist/quelvo-$version-win32.zip"
rm -f "$package"
(cd "$stage" && zip -q -X "$package" quelvo.exe quelvo-cli.exe README.txt)
ls -l "$stage"
echo "release: $package"
