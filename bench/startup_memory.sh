#!/usr/bin/env bash
# Measures, under Xvfb, side by side with WebKitGTK's own MiniBrowser showing the same built
# page (ui/dist over a loopback HTTP server): the time from the process's start to the page's
# first contentful paint, the resident memory of the process tree (the browser process and
# its web and network processes) with the page idle, and the CPU the tree uses while idle.
# Usage: bench/startup_memory.sh [runs] [idle seconds]   (needs build/vexlan and ui/dist)
# VERBOSE=1 adds each process's resident memory and idle CPU ticks; VERBOSE=maps also its
# largest mappings.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${1:-3}"
IDLE_SECS="${2:-20}"
MINIBROWSER="${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}"
source "$ROOT/bench/window_session.sh"
# The same page for MiniBrowser, over HTTP on a loopback port the server picks.
setsid python3 -u -m http.server --bind 127.0.0.1 --directory "$ROOT/ui/dist" 0 >"$WORK/http.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do grep -q "port" "$WORK/http.log" && break; sleep 0.1; done
HTTP_PORT=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$WORK/http.log" | head -1)
sleep 1

BTIME=$(awk '/^btime/ {print $2}' /proc/stat)
HZ=$(getconf CLK_TCK)
tree_of() { echo "$1"; pgrep -P "$1" || true; }
tree_kib() {  # resident KiB of the tree: RSS and PSS
  local rss=0 pss=0
  for pid in $(tree_of "$1"); do
    rss=$((rss + $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")))
    pss=$((pss + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")))
  done
  echo "$rss $pss"
}
tree_ticks() {
  local total=0
  for pid in $(tree_of "$1"); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$total"
}

measure() {  # name, binary, args (JSON list), address to open or empty
  local name="$1" binary="$2" args="$3" address="$4"
  SID=$(wd POST /session '{"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":"'"$binary"'","args":'"$args"'}}}}' |
    python3 -c 'import json,sys;print(json.load(sys.stdin)["value"]["sessionId"])')
  [[ -n "$address" ]] && wd POST "/session/$SID/url" "{\"url\":\"$address\"}" >/dev/null
  for _ in $(seq 1 150); do
    [[ $(js "return performance.getEntriesByType('paint').length > 0 && document.getElementById('root').childElementCount > 0") == *true* ]] && break
    sleep 0.1
  done
  local fcp_epoch_ms
  fcp_epoch_ms=$(js "const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint') || performance.getEntriesByType('paint')[0]; return performance.timeOrigin + p.startTime" |
    python3 -c 'import json,sys;print(json.load(sys.stdin)["value"])')
  local pid
  pid=$(pgrep -n -f "^$binary")
  local start_ticks
  start_ticks=$(awk '{print $22}' "/proc/$pid/stat")
  sleep 5   # the page idles
  read -r rss pss < <(tree_kib "$pid")
  if [[ -n "${VERBOSE:-}" ]]; then
    for p in $(tree_of "$pid"); do
      [[ "${VERBOSE:-}" == maps ]] && awk '/^[0-9a-f]+-/ {name=$6} /^Rss:/ {rss[name]+=$2} END {for (n in rss) if (rss[n] > 4000) print "      " rss[n] " KiB " n}' "/proc/$p/smaps" | sort -rn | head -12
      echo "    $(cat /proc/$p/comm): RSS $(awk '/^VmRSS/ {print $2}' /proc/$p/status) KiB, anon $(awk '/^RssAnon/ {print $2}' /proc/$p/status) KiB, file $(awk '/^RssFile/ {print $2}' /proc/$p/status) KiB"
    done
  fi
  local t0 t1
  t0=$(tree_ticks "$pid")
  local per0=""
  for p in $(tree_of "$pid"); do per0+="$p:$(awk '{print $14 + $15}' /proc/$p/stat) "; done
  sleep "$IDLE_SECS"
  t1=$(tree_ticks "$pid")
  if [[ -n "${VERBOSE:-}" ]]; then
    for entry in $per0; do
      p=${entry%%:*}
      echo "    $(cat /proc/$p/comm) idle ticks: $(( $(awk '{print $14 + $15}' /proc/$p/stat) - ${entry#*:} ))"
    done
  fi
  python3 -c "print(f'{\"$name\":<12} first render {($fcp_epoch_ms - ($BTIME + $start_ticks / $HZ) * 1000):6.0f} ms   tree RSS {$rss/1024:6.1f} MiB (PSS {$pss/1024:6.1f} MiB)   idle CPU {($t1 - $t0) / $HZ / $IDLE_SECS * 100:5.2f}% of one core')"
  wd DELETE "/session/$SID" >/dev/null
  sleep 1
}

for run in $(seq 1 "$RUNS"); do
  echo "run $run"
  measure "vexlan" "$ROOT/build/vexlan" '[]' ""
  measure "MiniBrowser" "$MINIBROWSER" '["--automation"]' "http://127.0.0.1:$HTTP_PORT/index.html"
done
