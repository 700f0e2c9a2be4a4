#!/usr/bin/env bash
# A throwaway MariaDB Galera cluster: two nodes and an arbitrator (garbd), on 127.0.0.1, each
# node in its own folder under DIR with its own ports; nothing outside DIR is touched.
#
#   scripts/dbcluster.sh start DIR [--charset CS]
#       initialises both nodes, bootstraps node 1, creates the compiled-in account and
#       database and loads sql/schema.sql and sql/team.sql there, starts garbd, lets node 2 join by rsync state
#       transfer, and prints the SQL ports of node 1 and node 2 on one line.
#   scripts/dbcluster.sh stop DIR          stops both nodes and garbd
#   scripts/dbcluster.sh kill DIR N        kills node N (SIGKILL), as a crash would
#   scripts/dbcluster.sh node DIR N        starts node N again; it rejoins the cluster
#   scripts/dbcluster.sh sql DIR N         runs SQL from standard input as root on node N
#
# The rsync daemon that receives a state transfer runs as the user of mariadbd and must read
# the node's folder; as root it would drop to nobody, who cannot. So under root each node
# runs as the `mysql` user (or nobody), which owns its folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck disable=SC1091
. <(grep -E '^[A-Za-z]+=' "$here/sql/account.conf")

cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|kill|node|sql DIR ..." >&2; exit 2; }
shift 2
provider=/usr/lib/galera/libgalera_smm.so
group=bookaudit-test

run_user() {
  if [ "$(id -u)" -ne 0 ]; then id -un
  elif id mysql >/dev/null 2>&1; then echo mysql
  else echo nobody; fi
}
client() { mariadb --no-defaults --socket="$dir/n$1/sock" -u"$(id -un)" "${@:2}"; }
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Ports: sql1 sql2 galera1 galera2 garbd ist1 ist2 sst1 sst2, all free and distinct.
pick_ports() {
  local ports=() p
  while [ ${#ports[@]} -lt 9 ]; do
    p=$(( 20000 + RANDOM % 30000 ))
    port_free "$p" || continue
    case " ${ports[*]} " in *" $p "*) continue ;; esac
    ports+=("$p")
  done
  echo "${ports[*]}" >"$dir/ports"
}
read_ports() { read -r sql1 sql2 gal1 gal2 garb ist1 ist2 sst1 sst2 <"$dir/ports"; }

start_node() {
  local n=$1 extra=${2:-} sql gal ist sst
  read_ports
  eval "sql=\$sql$n gal=\$gal$n ist=\$ist$n sst=\$sst$n"
  local d=$dir/n$n user; user=$(run_user)
  rm -f "$d/error.log"
  mariadbd --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" --socket="$d/sock" \
    --pid-file="$d/mariadbd.pid" --port="$sql" --bind-address=127.0.0.1 --user="$user" \
    --character-set-server="$charset" --skip-name-resolve --log-error="$d/error.log" \
    --general-log=1 --general-log-file="$d/general.log" \
    --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=2 \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name="$group" \
    --wsrep-node-name="n$n" --wsrep-cluster-address="gcomm://127.0.0.1:$gal1,127.0.0.1:$gal2,127.0.0.1:$garb" \
    --wsrep-node-address="127.0.0.1:$gal" --wsrep-node-incoming-address="127.0.0.1:$sql" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gal;ist.recv_addr=127.0.0.1:$ist;gcache.size=32M" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst" \
    $extra >/dev/null 2>&1 </dev/null &
  echo $! >"$d/server.pid"
  # Up when it answers on its socket and is a synced member of the primary component.
  for _ in $(seq 1 600); do
    if [ "$(client "$n" -N -e "show status like 'wsrep_ready'" 2>/dev/null | cut -f2)" = ON ]; then
      return 0
    fi
    kill -0 "$(cat "$d/server.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "node $n did not come up:" >&2
  tail -n 30 "$d/error.log" >&2 || true
  return 1
}

start() {
  charset=gbk
  while [ $# -gt 0 ]; do
    case $1 in
      --charset) charset=$2; shift 2 ;;
      *) echo "unknown option $1" >&2; exit 2 ;;
    esac
  done
  [ -r "$provider" ] || { echo "no Galera provider at $provider (package galera-4)" >&2; exit 3; }
  command -v garbd >/dev/null || { echo "no garbd (package galera-arbitrator-4)" >&2; exit 3; }
  command -v rsync >/dev/null || { echo "no rsync (package rsync)" >&2; exit 3; }
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  echo "$charset" >"$dir/charset"
  local user; user=$(run_user)
  # The nodes' user must be able to reach its folder: open for passing through (not for
  # listing) the scratch folders from DIR up to $BOOKAUDIT_TEST_ROOT, never above it.
  if [ "$(id -u)" -eq 0 ]; then
    local up=$dir limit=$dir
    [ -n "${BOOKAUDIT_TEST_ROOT:-}" ] && limit=$(cd "$BOOKAUDIT_TEST_ROOT" && pwd)
    while :; do
      chmod o+x "$up"
      { [ "$up" = "$limit" ] || [ "$up" = / ]; } && break
      up=$(dirname "$up")
    done
    runuser -u "$user" -- test -x "$dir" || {
      echo "user $user cannot reach $dir: a folder above it is closed to others" >&2; exit 3; }
  fi
  pick_ports
  for n in 1 2; do
    mkdir -p "$dir/n$n/tmp"
    chown -R "$user" "$dir/n$n"
    mariadb-install-db --no-defaults --datadir="$dir/n$n/data" --tmpdir="$dir/n$n/tmp" \
      --user="$user" --auth-root-authentication-method=socket --skip-test-db \
      >"$dir/n$n/install.log" 2>&1 || { cat "$dir/n$n/install.log" >&2; exit 1; }
  done
  start_node 1 --wsrep-new-cluster
  client 1 <<SQL
CREATE DATABASE IF NOT EXISTS \`$DbName\` CHARACTER SET $charset;
CREATE USER IF NOT EXISTS '$DbUser'@'%' IDENTIFIED BY '$DbPassword';
GRANT ALL ON \`$DbName\`.* TO '$DbUser'@'%';
SQL
  client 1 --default-character-set="$charset" "$DbName" <"$here/sql/schema.sql"
  # The team's rules (history, settings, triggers, claims, the operators' role); root is their
  # definer. Their DDL replicates to node 2 by total order; the rows their triggers write
  # replicate as any row does, and node 2 applies them without firing its triggers again.
  client 1 --default-character-set=utf8mb4 "$DbName" <"$here/sql/team.sql"
  read_ports
  garbd --address "gcomm://127.0.0.1:$gal1,127.0.0.1:$gal2" --group "$group" \
    --options "gmcast.listen_addr=tcp://127.0.0.1:$garb" --log "$dir/garbd.log" \
    >/dev/null 2>&1 </dev/null &
  echo $! >"$dir/garbd.pid"
  start_node 2
  echo "$sql1 $sql2"
}

stop_pid() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

case $cmd in
  start) start "$@" ;;
  stop) stop_pid "$dir/n2/server.pid"; stop_pid "$dir/n1/server.pid"; stop_pid "$dir/garbd.pid" ;;
  kill)
    pid=$(cat "$dir/n$1/server.pid")
    kill -9 "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    rm -f "$dir/n$1/server.pid" ;;
  node) charset=$(cat "$dir/charset"); start_node "$1" ;;
  sql) client "$1" --default-character-set=binary "$DbName" ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
