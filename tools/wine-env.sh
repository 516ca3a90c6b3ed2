# Sourced by the test, start and benchmark commands: the Windows build, a private Wine
# prefix in the build folder, one persistent wineserver and (unless a display is wanted
# and present) one private Xvfb display. Only the processes started here are stopped, by
# their id, on exit. Needs: QV_WIN_BUILD (the Windows build folder).

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QV_STARTED_PIDS=()

# qv_build_windows PARTS [TARGET...] - configures and builds the Windows build ("" builds
# every folder); with targets, only those and what they need.
qv_build_windows() {
  cmake -S "$QV_ROOT" -B "$QV_WIN_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$QV_ROOT/cmake/mingw-i686.cmake" \
        -DQV_PARTS="$1" >/dev/null
  shift
  cmake --build "$QV_WIN_BUILD" -j "$(nproc)" ${1:+--target "$@"}
}

# qv_run_wine private|user - Wine's environment, a display and a wineserver for the rest of
# this shell; all of it stops when the shell exits, is interrupted or is terminated.
qv_run_wine() {
  qv_wine_env
  trap qv_stop_started EXIT
  trap "exit 130" INT TERM
  qv_start_display "$1"
  qv_start_wine
}

# qv_wine_env - Wine's environment only: the prefix (QV_WINEPREFIX, default wineprefix in
# the Windows build), 32-bit, quiet, no Mono or Gecko offers, Chinese code page.
qv_wine_env() {
  export WINEPREFIX="${QV_WINEPREFIX:-$QV_WIN_BUILD/wineprefix}"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
}

qv_find_wineserver() {
  local c
  for c in "$(command -v wineserver 2>/dev/null)" /usr/lib/wine/wineserver32 /usr/lib/wine/wineserver \
           /usr/lib/i386-linux-gnu/wine/wineserver; do
    [ -n "$c" ] && [ -x "$c" ] && { echo "$c"; return 0; }
  done
  return 1
}

qv_stop_started() {
  local pid
  # The prefix's own server ends the Windows processes of this prefix (and only those).
  if [ -n "${QV_WINESERVER:-}" ]; then
    "$QV_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  fi
  for pid in "${QV_STARTED_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${QV_STARTED_PIDS[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  done
  QV_STARTED_PIDS=()
}

# qv_start_display private|user
qv_start_display() {
  if [ "$1" = user ] && [ -n "${DISPLAY:-}" ]; then
    echo "wine: using your display $DISPLAY"
    QV_USER_DISPLAY=1
    return 0
  fi
  local fifo dir
  dir=$(mktemp -d)
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  QV_STARTED_PIDS+=($!)
  local num
  read -r -t 20 num <"$fifo" || { echo "wine: Xvfb did not start" >&2; rm -rf "$dir"; return 1; }
  rm -rf "$dir"
  export DISPLAY=":$num"
  [ "$1" = user ] && echo "wine: no display found, the tool shows on a private Xvfb display $DISPLAY"
  return 0
}

qv_start_wine() {
  local ws
  ws=$(qv_find_wineserver) || { echo "wine: wineserver not found" >&2; return 1; }
  QV_WINESERVER=$ws
  mkdir -p "$QV_WIN_BUILD"
  # Each prefix has its own server socket, so this server is ours alone.
  "$ws" -f -p >/dev/null 2>&1 &
  QV_STARTED_PIDS+=($!)
  if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
    echo "wine: creating the prefix $WINEPREFIX"
    wine wineboot -i </dev/null >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.qv-ready"
  fi
  # A crashing program must end (with its backtrace on standard error), not wait behind
  # Wine's crash dialog until the time-out. Running this first also starts the prefix's
  # service processes detached from our output: started by a test instead, they would
  # inherit its output pipe and ctest would wait on them.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 || true
  # No window manager runs on the private display: Wine's X11 driver would wait about 2 s
  # for one at each visible window's destruction and at each notification icon's removal
  # (the shell's icon window). Unmanaged windows are withdrawn at once. On the user's own
  # display the window manager does its job, so windows stay managed there. The processes
  # the line above started (the desktop's explorer among them) read the old value, so when
  # the value changes this prefix's server is started again.
  local managed=N
  [ -n "${QV_USER_DISPLAY:-}" ] && managed=Y
  if ! wine reg query 'HKCU\Software\Wine\X11 Driver' /v Managed </dev/null 2>/dev/null | grep -q "REG_SZ[[:space:]]*$managed"; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d "$managed" /f \
      </dev/null >/dev/null 2>&1 || true
    "$ws" -k </dev/null >/dev/null 2>&1 || true
    "$ws" -w </dev/null >/dev/null 2>&1 || true
    "$ws" -f -p >/dev/null 2>&1 &
    QV_STARTED_PIDS+=($!)
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1 || true
  fi
}
