#!/usr/bin/env bash
# Measures, under Xvfb, the CPU the shown window uses while nothing happens: the app and its
# web processes together, sampled for a while once the app has settled, on the dashboard
# (as it opens; with the terminal panel in view, focused and not; out of view) and on each
# page.
# Usage: bench/idle_cpu.sh [settle seconds] [sample seconds]   (defaults 30 and 30; needs build/vexlan)
# Prints each process that used CPU; VERBOSE=1 adds every process and each thread's share.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SETTLE_SECS="${1:-30}"
SAMPLE_SECS="${2:-30}"
BINARY="${VEXLAN_BINARY:-$ROOT/build/vexlan}"
source "$ROOT/bench/window_session.sh"
sleep 1

# CPU time (utime + stime, in clock ticks) of the app and every process below it, each
# process's and each thread's, and that of children which ended meanwhile (cutime + cstime);
# from /proc/<pid>/stat and /proc/<pid>/task/<tid>/stat.
cpu_snapshot() {  # app pid, output file
  python3 - "$1" "$2" <<'PY'
import json, os, sys
def stat(path):
    with open(path) as f:
        text = f.read()
    comm = text[text.index('(') + 1:text.rindex(')')]
    fields = text[text.rindex(')') + 2:].split()
    return comm, int(fields[11]) + int(fields[12]), int(fields[1]), int(fields[13]) + int(fields[14])
parents = {}
for entry in os.listdir('/proc'):
    if entry.isdigit():
        try:
            parents.setdefault(stat(f'/proc/{entry}/stat')[2], []).append(int(entry))
        except (OSError, ValueError):
            pass
tree, queue = [], [int(sys.argv[1])]
while queue:
    pid = queue.pop(0)
    tree.append(pid)
    queue += parents.get(pid, [])
snapshot = {}
for pid in tree:
    try:
        comm, ticks, _, reaped = stat(f'/proc/{pid}/stat')
        threads = {}
        for tid in os.listdir(f'/proc/{pid}/task'):
            tcomm, tticks, *_ = stat(f'/proc/{pid}/task/{tid}/stat')
            threads[tid] = [tcomm, tticks]
    except (OSError, ValueError):
        continue
    snapshot[str(pid)] = {'comm': comm, 'ticks': ticks, 'reaped': reaped, 'threads': threads}
with open(sys.argv[2], 'w') as f:
    json.dump(snapshot, f)
PY
}
cpu_report() {  # label, before file, after file, seconds
  python3 - "$@" "$(getconf CLK_TCK)" "${VERBOSE:-}" <<'PY'
import json, sys
label, before_file, after_file, seconds, hz, verbose = sys.argv[1:]
before, after = (json.load(open(f)) for f in (before_file, after_file))
share = lambda ticks: ticks / int(hz) / float(seconds) * 100
rows, total = [], 0
for pid, now in after.items():
    then = before.get(pid, {'ticks': 0, 'reaped': 0, 'threads': {}})
    ticks = now['ticks'] - then['ticks']
    total += ticks
    if now['reaped'] != then['reaped']:
        rows.append((f"{now['comm']}'s ended children", pid, now['reaped'] - then['reaped'], []))
        total += rows[-1][2]
    threads = [(tcomm, tticks - then['threads'].get(tid, [0, 0])[1])
               for tid, (tcomm, tticks) in now['threads'].items()]
    rows.append((now['comm'], pid, ticks, threads))
print(f'{label:<34} idle CPU {share(total):6.3f}% of one core')
for comm, pid, ticks, threads in rows:
    if ticks or verbose:
        print(f'    {comm:<22} {pid:>8} {share(ticks):6.3f}%')
    if verbose:
        for tcomm, tticks in sorted(threads, key=lambda t: -t[1]):
            if tticks:
                print(f'        {tcomm:<18} {share(tticks):6.3f}%')
PY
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
  cpu_snapshot "$APP" "$WORK/before.json"
  sleep "$SAMPLE_SECS"
  cpu_snapshot "$APP" "$WORK/after.json"
  cpu_report "$1" "$WORK/before.json" "$WORK/after.json" "$SAMPLE_SECS"
  # What still animates on the page: each running animation's name and the element's classes.
  local running
  running=$(js "return document.getAnimations().filter(a => a.playState === 'running').map(a => (a.animationName || a.transitionProperty || 'script') + ' on ' + (a.effect?.target?.getAttribute?.('class') || a.effect?.target?.tagName)).join('; ');" |
    python3 -c 'import json,sys;print(json.load(sys.stdin)["value"])')
  [[ -z "$running" ]] || echo "    running animations: $running"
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
measure "dashboard as opened (terminal $([[ $in_view == *true* ]] && echo in || echo out of) view)"
scroll_terminal true
sleep 2
measure "dashboard (terminal in view, focused)"
js "document.activeElement?.blur(); return true;" >/dev/null
sleep 2
measure "dashboard (terminal in view, not focused)"
scroll_terminal false
sleep 2
measure "dashboard (terminal out of view)"

for label in 日志中心 大模型 多模态能力 代理 连接渠道 技能库 定时任务 记忆中心 安全扫描 系统设置 关于; do
  show_page "$label"
  sleep 5   # the page reads what it shows
  # A page still loading (a spinner turning) is not idle yet: waited for, at most 90 s.
  waited=5
  while ((waited < 95)) && [[ $(js "return document.getAnimations().some(a => a.playState === 'running');") == *true* ]]; do
    sleep 1
    waited=$((waited + 1))
  done
  measure "$label$( ((waited > 5)) && echo " (settled after ${waited}s)")"
done
wd DELETE "/session/$SID" >/dev/null
