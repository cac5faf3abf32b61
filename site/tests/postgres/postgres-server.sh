#!/usr/bin/env bash
# A PostgreSQL 15 server of the tests' own, in a temporary folder, listening only on a Unix
# socket there (no port is taken), run as an unprivileged user: the server refuses to run as
# root, which CI is. STATE is a folder of the build tree that remembers the server between calls.
#
#   postgres-server.sh start STATE   initdb and start; STATE/address is then the site's address
#   postgres-server.sh down STATE    stop it, keeping its data (a fault for a test)
#   postgres-server.sh up STATE      start it again after down
#   postgres-server.sh stop STATE    stop it and delete everything
set -euo pipefail
action="$1"
state="$2"
bin=/usr/lib/postgresql/15/bin
[ -x "$bin/pg_ctl" ] || { echo "postgres-server: $bin/pg_ctl is missing (scripts/setup.sh installs postgresql-15)" >&2; exit 1; }

run_as() { # the user that owns the server; root hands over to "nobody" (or makes a user)
  if [ "$(id -u)" -ne 0 ]; then "$@"; return; fi
  local user=nobody
  id "$user" > /dev/null 2>&1 || { user=tarquel-test; id "$user" > /dev/null 2>&1 || useradd --system --no-create-home "$user"; }
  runuser -u "$user" -- "$@"
}

pg_ctl_of() { # pg_ctl_of ACTION [options]: pg_ctl on the remembered server
  local folder; folder="$(cat "$state/folder")"
  run_as "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 "$@"
}

start_server() {
  local folder; folder="$(cat "$state/folder")"
  # The socket in the folder; fsync stays on, as a site runs it. Up to four instances with their
  # pools and the tests' own connections fit in max_connections.
  pg_ctl_of -o "-k $folder -c listen_addresses= -p 5432 -c max_connections=200 -c shared_buffers=64MB" start > /dev/null
}

case "$action" in
  start)
    [ -f "$state/folder" ] && "$0" stop "$state"
    mkdir -p "$state"
    # Under /tmp when root hands the server over: another TMPDIR (under /root) may be closed to it.
    base="${TMPDIR:-/tmp}"
    [ "$(id -u)" -ne 0 ] || base=/tmp
    folder="$(mktemp -d "$base/tarquel-postgres.XXXXXX")"
    echo "$folder" > "$state/folder"
    [ "$(id -u)" -ne 0 ] || chown "$(run_as id -un)" "$folder"
    run_as "$bin/initdb" -D "$folder/data" -U tarquel -A trust -E UTF8 --no-locale --no-sync > "$folder/initdb.log"
    start_server
    psql -q -h "$folder" -p 5432 -U tarquel -d postgres -c "CREATE DATABASE tarquel" > /dev/null
    echo "postgresql:///tarquel?host=$folder&port=5432&user=tarquel" > "$state/address"
    echo "PostgreSQL started in $folder"
    ;;
  down) pg_ctl_of -m fast stop > /dev/null ;;
  up) start_server ;;
  stop)
    if [ -f "$state/folder" ]; then
      folder="$(cat "$state/folder")"
      pg_ctl_of -m immediate stop > /dev/null 2>&1 || true
      rm -rf "$folder"
    fi
    rm -rf "$state"
    echo "PostgreSQL stopped"
    ;;
  *) echo "usage: postgres-server.sh start|down|up|stop STATE" >&2; exit 2 ;;
esac
