#!/usr/bin/env bash
# The program on a local demo: installs what is missing, builds, starts a throwaway MariaDB
# server filled with sql/demo.sql, draws the demo covers and serves them on 127.0.0.1:8089
# (the CoverHost of sql/account.conf, which the demo records' cover addresses name), then opens
# the window. Closing the window (or Ctrl-C) stops both servers and removes their folders.
#   BUILD_DIR=...  build folder (default: build/ in the repository)
#   BOOKAUDIT_DEMO_PIDFILE=...  file that receives the window's process id once it runs (a
#                  SIGTERM to this script then ends the window and the servers)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cover_port=8089
# shellcheck disable=SC1090
. <(grep -E '^[A-Za-z]+=' "$here/sql/account.conf")  # DbUser, DbName: the demo's account

"$here/scripts/install-deps.sh" build demo

cmake -S "$here" -B "$build" >/dev/null
# Only what the demo runs.
cmake --build "$build" -j "$(nproc)" --target bookaudit bookaudit-democovers bookaudit-coverserver

app=$build/src/app/bookaudit
democovers=$build/tools/bookaudit-democovers
coverserver=$build/tools/bookaudit-coverserver

work=$(mktemp -d /tmp/bookaudit-demo.XXXXXX)
server_pid=""
app_pid=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  "$here/scripts/dbserver.sh" stop "$work/db" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$("$here/scripts/dbserver.sh" start "$work/db" "$here/sql/demo.sql" | tail -n 1)
echo "demo database: 127.0.0.1:$port (general query log: $work/db/general.log)"
# The window works as an operator of a site does: with the operators' role alone, not the rights
# on the whole database that the throwaway server gives its account (which could write the
# history and the settings, and so bend every team rule).
"$here/scripts/dbserver.sh" sql "$work/db" >/dev/null <<SQL
REVOKE ALL PRIVILEGES ON \`$DbName\`.* FROM '$DbUser'@'%';
GRANT bookaudit_operator TO '$DbUser'@'%';
SET DEFAULT ROLE bookaudit_operator FOR '$DbUser'@'%';
SQL
export MYSQL_TCP_PORT=$port

"$democovers" "$work/covers"

if (exec 3<>"/dev/tcp/127.0.0.1/$cover_port") 2>/dev/null; then
  echo "port $cover_port is taken: the covers will come from whatever listens there" >&2
else
  "$coverserver" "$work/covers" "$cover_port" &
  server_pid=$!
  for _ in $(seq 1 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$cover_port") 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { echo "the cover server did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "cover server: http://127.0.0.1:$cover_port/Cover/ from $work/covers"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display (DISPLAY is unset): the window needs one; try: xvfb-run -a $0" >&2
fi

"$app" &
app_pid=$!
[ -z "${BOOKAUDIT_DEMO_PIDFILE:-}" ] || echo "$app_pid" >"$BOOKAUDIT_DEMO_PIDFILE"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || echo "the window ended with exit code $status" >&2
