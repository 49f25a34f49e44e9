#!/usr/bin/env bash
# Measures, under Xvfb: the time from the app process's start to the page's first
# contentful paint, and the resident memory of the app and its web processes with
# the page idle. Usage: bench/startup_memory.sh [runs]   (needs build/vexlan)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${1:-5}"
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
sleep 1

wd() { curl -s --noproxy '*' -X "$1" "http://127.0.0.1:$PORT$2" ${3:+-d "$3"}; }
js() { wd POST "/session/$SID/execute/sync" "{\"script\":$(printf '%s' "$1" | python3 -c 'import json,sys;print(json.dumps(sys.stdin.read()))'),\"args\":[]}"; }

BTIME=$(awk '/^btime/ {print $2}' /proc/stat)
HZ=$(getconf CLK_TCK)
for run in $(seq 1 "$RUNS"); do
  SID=$(wd POST /session '{"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":"'"$ROOT"'/build/vexlan","args":[]}}}}' |
    python3 -c 'import json,sys;print(json.load(sys.stdin)["value"]["sessionId"])')
  for _ in $(seq 1 100); do
    [[ $(js "return performance.getEntriesByType('paint').length > 0 && document.getElementById('root').childElementCount > 0") == *true* ]] && break
    sleep 0.1
  done
  FCP_EPOCH_MS=$(js "const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint') || performance.getEntriesByType('paint')[0]; return performance.timeOrigin + p.startTime" |
    python3 -c 'import json,sys;print(json.load(sys.stdin)["value"])')
  APP_PID=$(pgrep -n -f "^$ROOT/build/vexlan")
  START_TICKS=$(awk '{print $22}' "/proc/$APP_PID/stat")
  START_MS=$(python3 -c "print(($BTIME + $START_TICKS / $HZ) * 1000)")
  sleep 5   # the page idles
  APP_RSS=$(awk '/VmRSS/ {print $2}' "/proc/$APP_PID/status")
  WEB_RSS=0
  for child in $(pgrep -P "$APP_PID" || true); do
    WEB_RSS=$((WEB_RSS + $(awk '/VmRSS/ {print $2}' "/proc/$child/status")))
  done
  python3 -c "print(f'run $run: first render {($FCP_EPOCH_MS - $START_MS):.0f} ms after process start; RSS app {$APP_RSS/1024:.1f} MiB, web/network processes {$WEB_RSS/1024:.1f} MiB')"
  wd DELETE "/session/$SID" >/dev/null
  sleep 1
done
