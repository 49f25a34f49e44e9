#!/usr/bin/env bash
# Measures, under Xvfb, the CPU the shown window uses while nothing happens: the app and its
# web processes together, sampled for a while once the app has settled, on the dashboard
# (with the terminal panel out of view, as it opens, and scrolled into view) and on each page.
# Usage: bench/idle_cpu.sh [settle seconds] [sample seconds]   (defaults 30 and 30; needs build/vexlan)
# VERBOSE=1 adds each process's share.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SETTLE_SECS="${1:-30}"
SAMPLE_SECS="${2:-30}"
BINARY="${VEXLAN_BINARY:-$ROOT/build/vexlan}"
source "$ROOT/bench/window_session.sh"
sleep 1

# CPU time of the app and every process below it, in nanoseconds, from each thread's
# scheduler statistics (finer than the clock ticks of /proc/<pid>/stat).
tree_of() {
  local queue=("$1") all=()
  while ((${#queue[@]})); do
    local p="${queue[0]}"
    queue=("${queue[@]:1}")
    all+=("$p")
    for c in $(pgrep -P "$p" || true); do queue+=("$c"); done
  done
  echo "${all[@]}"
}
proc_ns() {
  local total=0
  for t in /proc/"$1"/task/*/schedstat; do
    total=$((total + $(awk '{print $1}' "$t" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

SID=$(wd POST /session '{"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":"'"$BINARY"'","args":[]}}}}' |
  python3 -c 'import json,sys;print(json.load(sys.stdin)["value"]["sessionId"])')
APP=$(pgrep -n -f "^$BINARY")
for _ in $(seq 1 300); do
  [[ $(js "return !!document.querySelector('nav[aria-label=\"主导航\"]')") == *true* ]] && break
  sleep 0.1
done
js "localStorage.setItem('VEXLAN_SHOW_AGENTS_NAV', 'true'); location.reload(); return true;" >/dev/null
for _ in $(seq 1 300); do
  [[ $(js "return !!document.querySelector('nav[aria-label=\"主导航\"]')") == *true* ]] && break
  sleep 0.1
done

measure() {  # label
  local pids before=() after=() i=0 sum=0
  read -r -a pids <<<"$(tree_of "$APP")"
  for p in "${pids[@]}"; do before+=("$(proc_ns "$p")"); done
  sleep "$SAMPLE_SECS"
  for p in "${pids[@]}"; do
    local now
    now=$(proc_ns "$p")
    after+=("$now")
    sum=$((sum + now - ${before[$i]}))
    i=$((i + 1))
  done
  python3 -c "print(f'{\"$1\":<34} idle CPU {$sum / 1e9 / $SAMPLE_SECS * 100:6.3f}% of one core')"
  if [[ -n "${VERBOSE:-}" ]]; then
    i=0
    for p in "${pids[@]}"; do
      echo "    $(cat "/proc/$p/comm" 2>/dev/null || echo gone): $(((${after[$i]} - ${before[$i]}) / 1000000)) ms"
      i=$((i + 1))
    done
  fi
}

show_page() {  # sidebar label
  js "const b = [...document.querySelectorAll('nav[aria-label=\"主导航\"] button')].find(b => b.textContent.trim() === '$1'); if (b) b.click(); return !!b;" >/dev/null
}

scroll_terminal() {  # true brings the terminal panel into view, false scrolls back to the top
  if [[ "$1" == true ]]; then
    js "document.querySelector('[data-terminal-session]').scrollIntoView({block: 'center'}); document.querySelector('[data-terminal-session] textarea')?.focus(); return true;" >/dev/null
  else
    js "document.querySelector('[data-page]').parentElement.scrollTop = 0; window.scrollTo(0, 0); return true;" >/dev/null
  fi
}

echo "settling ${SETTLE_SECS}s after start, then ${SAMPLE_SECS}s per sample"
sleep "$SETTLE_SECS"
in_view=$(js "const r = document.querySelector('[data-terminal-session]').getBoundingClientRect(); return r.top < window.innerHeight && r.bottom > 0;")
if [[ $in_view == *true* ]]; then
  measure "dashboard (terminal in view)"
  scroll_terminal false
else
  measure "dashboard (terminal out of view)"
  scroll_terminal true
fi
sleep 2
if [[ $in_view == *true* ]]; then
  measure "dashboard (terminal out of view)"
else
  measure "dashboard (terminal in view, focused)"
fi

for label in 日志中心 大模型 多模态能力 代理 连接渠道 技能库 定时任务 记忆中心 安全扫描 系统设置 关于; do
  show_page "$label"
  sleep 5   # the page reads what it shows
  measure "$label"
done
wd DELETE "/session/$SID" >/dev/null
