#!/usr/bin/env bash
# Makes docs/main-window.png: the main window showing a resolved Douyu room, on a private
# Xvfb display, against a loopback stand-in of the Douyu service (127.0.0.1 only).
#   tools/screenshot.sh [output.png]     QV_BUILD_ROOT moves the build folder
# Needs xdotool and ImageMagick (apt-get install xdotool imagemagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-$root/docs/main-window.png}
for tool in xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (apt-get install xdotool imagemagick)" >&2; exit 1; }
done
"$root/tools/deps.sh"
build_root=${QV_BUILD_ROOT:-$root/build}
export QV_WIN_BUILD="$build_root/win"
source "$root/tools/wine-env.sh"
qv_build_windows ""
qv_run_wine private
# Wine draws the caption itself (there is no window manager on the private display).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1

# The stand-in: a live room with its player address; it prints its port first.
portfile=$(mktemp)
python3 - "$portfile" <<'PY' &
import http.server, json, sys
info = {"code": 0, "msg": "ok", "data": {"room_id": 288016, "room_name": "英雄联盟职业联赛",
        "nickname": "LPL赛事", "online_num": 1234567, "show_status": 1}}
player = {"error": 0, "msg": "ok", "data": {"rate": 0,
          "live_url": "http://hw.douyucdn.cn/live/288016rEDcS8Nh.flv?wsAuth=2b0e&token=app-h5-0-288016"}}
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, body):
        data = json.dumps(body, ensure_ascii=False).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        self.answer(info)
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.answer(player)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
QV_STARTED_PIDS+=($!)
for _ in $(seq 50); do [ -s "$portfile" ] && break; sleep 0.1; done
port=$(cat "$portfile"); rm -f "$portfile"

QUELVO_DOUYU_ROOT="http://127.0.0.1:$port" wine "$QV_WIN_BUILD/bin/quelvo.exe" &
QV_STARTED_PIDS+=($!)

# The notice first: OK with Enter.
notice=$(xdotool search --sync --onlyvisible --name '^提示$' | head -1)
xdotool windowfocus --sync "$notice" key Return
main=$(xdotool search --sync --onlyvisible --name '^Quelvo$' | head -1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
# Client points of "斗鱼" and "解析" below the caption Wine draws.
frame=3; caption=$(( (HEIGHT - 219) + 22 ))
xdotool mousemove $((X + frame + 89)) $((Y + caption + 17)) click 1
sleep 0.5
xdotool mousemove $((X + frame + 296)) $((Y + caption + 17)) click 1
sleep 3
xdotool mousemove $((X + WIDTH + 40)) $((Y + HEIGHT + 40))
sleep 0.5
mkdir -p "$(dirname "$out")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "screenshot: $out (${WIDTH}x${HEIGHT} at $X,$Y)"
