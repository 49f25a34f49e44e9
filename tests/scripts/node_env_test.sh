#!/usr/bin/env bash
# scripts/node-env picks the Node.js that builds the interface: the one on PATH when it is
# 20.19 or later, else the peer's Node.js 22, without touching the system's. Exits 77
# (skipped) when setup has not installed the peer.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/node-env"
if [[ ! -x "$PEER_NODE_BIN/node" ]]; then
  echo "skipped: the OpenClaw peer's Node.js is not installed (run scripts/setup)" >&2
  exit 77
fi
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
passes=0
failures=0
check() {  # name, PATH to start from, wanted major version
  local got
  got="$(PATH="$2" "$BASH" -c 'source "$1/scripts/node-env"; use_interface_node && node --version' _ "$ROOT" || echo none)"
  if [[ "$got" != "v$3."* ]]; then
    echo "FAIL $1: got $got, want v$3.x" >&2
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

# Debian 12's Node.js 18, as a stand-in that answers like it.
mkdir -p "$WORK/old" "$WORK/none"
cat >"$WORK/old/node" <<'NODE'
#!/bin/sh
case "$1" in
  --version) echo v18.19.0 ;;
  -e) exit 1 ;;
esac
NODE
chmod +x "$WORK/old/node"
check "old node on PATH" "$WORK/old:/usr/bin:/bin" 22
check "no node on PATH" "$WORK/none" 22
NEW_NODE_DIR="$(dirname "$(command -v node 2>/dev/null || echo /nonexistent/node)")"
if PATH="$NEW_NODE_DIR" "$BASH" -c "source '$ROOT/scripts/node-env'; interface_node_ok"; then
  want="$(PATH="$NEW_NODE_DIR" node --version | sed 's/^v\([0-9]*\).*/\1/')"
  check "new enough node on PATH is kept" "$NEW_NODE_DIR:/usr/bin:/bin" "$want"
fi
echo "$passes passed, $failures failed"
((failures == 0))
