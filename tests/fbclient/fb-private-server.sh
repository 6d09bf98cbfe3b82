#!/usr/bin/env bash
# A private Firebird 3 server for one test, in a folder of its own:
#   fb-private-server.sh start <folder>   prints "port <n> pid <p>" and writes <folder>/port
#   fb-private-server.sh stop <folder>    stops the server started there, by its process id
# SYSDBA's password is TOLVENIK_FB_PASSWORD; TOLVENIK_FB_USER2 (if set) gets TOLVENIK_FB_PASSWORD2.
# Passwords go to isql on its standard input, never on a command line. Ports 3062-3070.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop <folder>" >&2; exit 2; }
dir=$(realpath -m "$dir")
fb_root=/usr/lib/x86_64-linux-gnu/firebird/3.0
pidfile=$dir/firebird.pid

our_server() {  # pid -> true when it is the server started for $dir
  local pid=$1
  [ -n "$pid" ] && [ -r "/proc/$pid/environ" ] || return 1
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/sbin/firebird ] || return 1
  tr '\0' '\n' < "/proc/$pid/environ" | grep -qx "FIREBIRD=$dir"
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

sql_quote() { printf "%s" "${1//\'/\'\'}"; }

case $cmd in
start)
  : "${TOLVENIK_FB_PASSWORD:?TOLVENIK_FB_PASSWORD is not set}"
  port=
  for p in 3062 3063 3064 3065 3066 3067 3068 3069 3070; do
    if ! port_in_use "$p"; then port=$p; break; fi
  done
  [ -n "$port" ] || { echo "no free port in 3062-3070" >&2; exit 1; }
  mkdir -p "$dir/data" "$dir/lock" "$dir/tmp" "$dir/intl"
  export FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock FIREBIRD_TMP=$dir/tmp FIREBIRD_MSG=$dir
  for f in UDF plugins lib include firebird.msg; do ln -sfn "$fb_root/$f" "$dir/$f"; done
  # The character set module must be a real file: the engine registers it by its resolved path.
  cp "$fb_root/intl/libfbintl.so" "$dir/intl/libfbintl.so"
  ln -sfn "$fb_root/intl/fbintl.conf" "$dir/intl/fbintl.conf"
  cp "$fb_root/plugins.conf" "$dir/plugins.conf"
  printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nServerMode = Super\nSecurityDatabase = %s\n' \
    "$port" "$dir/security3.fdb" > "$dir/firebird.conf"
  printf 'security.db = %s\n{\n\tRemoteAccess = false\n}\n' "$dir/security3.fdb" > "$dir/databases.conf"
  echo "create database '$dir/security3.fdb';" | isql-fb -q -b >/dev/null
  {
    printf "create or alter user SYSDBA password '%s' using plugin Srp;\n" "$(sql_quote "$TOLVENIK_FB_PASSWORD")"
    if [ -n "${TOLVENIK_FB_USER2:-}" ] && [ -n "${TOLVENIK_FB_PASSWORD2:-}" ]; then
      printf "create or alter user %s password '%s' using plugin Srp;\n" "$TOLVENIK_FB_USER2" \
        "$(sql_quote "$TOLVENIK_FB_PASSWORD2")"
    fi
    echo "commit;"
  } | isql-fb -q -b -user SYSDBA "$dir/security3.fdb" >/dev/null
  nohup /usr/sbin/firebird >> "$dir/server.out" 2>&1 < /dev/null &
  pid=$!
  echo "$pid" > "$pidfile"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { echo "the server exited during start-up" >&2; exit 1; }
    port_in_use "$port" && break
    sleep 0.1
  done
  port_in_use "$port" || { kill -TERM "$pid"; echo "the server does not listen on $port" >&2; exit 1; }
  echo "$port" > "$dir/port"
  echo "port $port pid $pid"
  ;;
stop)
  [ -f "$pidfile" ] || exit 0
  pid=$(cat "$pidfile")
  if our_server "$pid"; then
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
  ;;
*)
  echo "usage: $0 start|stop <folder>" >&2
  exit 2
  ;;
esac
