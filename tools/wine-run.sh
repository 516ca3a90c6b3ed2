#!/usr/bin/env bash
# Runs a Windows program under the Wine set up by tools/wine-env.sh (ctest's emulator).
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run: start tests through tools/test.sh (it sets up the prefix and display)" >&2
  exit 97
fi
exec wine "$@"
