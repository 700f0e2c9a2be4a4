#!/usr/bin/env bash
# Runs the demo under Xvfb and saves a screenshot of the window.
#   scripts/screenshot.sh [OUT.png] [SECONDS-TO-WAIT]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$here/screenshot.png}
wait=${2:-6}
"$here/scripts/install-deps.sh" build demo screenshot
display=:$(( 90 + RANDOM % 100 ))
pidfile=$(mktemp /tmp/bookaudit-screenshot.XXXXXX)
rm -f "$pidfile"  # the demo writes it once the window runs

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
DISPLAY=$display BOOKAUDIT_DEMO_PIDFILE=$pidfile "$here/scripts/demo.sh" >/dev/null &
demo=$!
cleanup() {
  # The demo ends its window by process id, then stops its servers.
  kill "$demo" 2>/dev/null || true
  wait "$demo" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$pidfile"
}
trap cleanup EXIT
for _ in $(seq 1 600); do
  [ -s "$pidfile" ] && break
  kill -0 "$demo" 2>/dev/null || { echo "the demo ended before its window ran" >&2; exit 1; }
  sleep 0.5
done
[ -s "$pidfile" ] || { echo "the window did not start" >&2; exit 1; }
sleep "$wait"
kill -0 "$(cat "$pidfile")" 2>/dev/null || { echo "the window ended early" >&2; exit 1; }
DISPLAY=$display import -window root "$out"
echo "saved $out"
