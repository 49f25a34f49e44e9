# Sourced by the window benchmarks: Xvfb and WebKitWebDriver in a temporary home, stopped on
# exit, and `wd` (a WebDriver request) and `js` (a script in the session $SID).
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

DISPLAY_NUM=$((200 + RANDOM % 500))
setsid Xvfb ":$DISPLAY_NUM" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
PORT=$((20000 + RANDOM % 20000))
mkdir -p "$WORK/home/.runtime" && chmod 700 "$WORK/home/.runtime"
HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home/.runtime" DISPLAY=":$DISPLAY_NUM" VEXLAN_AUTOMATION=1 \
  NO_AT_BRIDGE=1 setsid dbus-run-session -- WebKitWebDriver --port=$PORT >/dev/null 2>&1 &
PIDS+=($!)

wd() { curl -s --noproxy '*' -X "$1" "http://127.0.0.1:$PORT$2" ${3:+-d "$3"}; }
js() {
  wd POST "/session/$SID/execute/sync" \
    "{\"script\":$(printf '%s' "$1" | python3 -c 'import json,sys;print(json.dumps(sys.stdin.read()))'),\"args\":[]}"
}
