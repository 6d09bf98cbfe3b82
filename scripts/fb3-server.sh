#!/usr/bin/env bash
# A private Firebird 3.0 server (Debian 12 packages, Super mode) for the tests and the benchmarks:
# listens on 127.0.0.1 only, keeps its configuration, security database, lock files, sort files and
# test databases in one folder, and never touches the system's own server.
#
#   bash scripts/fb3-server.sh start <folder>   prints "port <n> pid <p>"
#   bash scripts/fb3-server.sh stop <folder>
#
# start needs TOLVENIK_FB_PASSWORD (SYSDBA) and TOLVENIK_FB_PASSWORD2 (the second, plain user,
# named by TOLVENIK_FB_USER2, default TOLVENIK_PLAIN). FB_PORT fixes the port; without it a free
# one is picked. Test databases belong in <folder>/data. Passwords never appear on a command line,
# in the output or in a file: the tools get them through ISC_PASSWORD or as SQL on standard input.
set -euo pipefail

fb_lib=/usr/lib/x86_64-linux-gnu/firebird/3.0   # the packages' own server root
fb_server=/usr/sbin/firebird

log() { echo "fb3-server: $*" >&2; }
die() {
  log "$*"
  exit 1
}
usage() {
  echo "usage: bash $0 start|stop <folder>" >&2
  exit 2
}

(($# == 2)) || usage
command=$1
[[ -n "$2" ]] || usage
# One spelling of the folder, so that the server's FIREBIRD variable can be matched on stop.
folder=$(realpath -m -- "$2")
pid_file=$folder/firebird.pid
port_file=$folder/port

# Is a pid a live process (a zombie left for a parent that does not reap counts as gone)?
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z ]]
}

# Is a pid /usr/sbin/firebird started for this folder? Guards every kill against a stale pid file.
is_our_server() {
  local pid=$1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  alive "$pid" || return 1
  [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$fb_server" ]] || return 1
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "FIREBIRD=$folder"
}

# Stops the server of the folder by the pid in its file; quiet when nothing runs.
stop_server() {
  [[ -f "$pid_file" ]] || return 0
  local pid
  pid=$(<"$pid_file")
  if is_our_server "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    # Give it ~10 s to close its databases cleanly.
    local deadline=$((SECONDS + 10))
    while alive "$pid" && ((SECONDS < deadline)); do
      sleep 0.1
    done
    if alive "$pid"; then
      log "pid $pid still runs 10 s after TERM, sending KILL"
      kill -KILL "$pid" 2>/dev/null || true
      deadline=$((SECONDS + 5))
      while alive "$pid" && ((SECONDS < deadline)); do
        sleep 0.1
      done
    fi
    alive "$pid" && die "pid $pid of $folder does not stop"
    echo "fb3-server: stopped pid $pid ($folder)"
  fi
  rm -f "$pid_file" "$port_file"
}

# Answers the server, with SYSDBA's password from the environment only?
probe() {
  ISC_USER=SYSDBA ISC_PASSWORD=$TOLVENIK_FB_PASSWORD \
    fbsvcmgr "127.0.0.1/$1:service_mgr" -info_server_version >/dev/null 2>&1
}

# Is anything listening on a local TCP port?
port_in_use() {
  [[ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]] && return 0
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A port nobody listens on; outside the system server's 3050, the 3061-3070 other private servers
# use, and the kernel's range for outgoing connections.
pick_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 12000))
    port_in_use "$port" || {
      echo "$port"
      return 0
    }
  done
  die "no free port found"
}

# Escapes a value for a quoted SQL string literal.
sql_quote() { printf '%s' "${1//\'/\'\'}"; }

start_server() {
  : "${TOLVENIK_FB_PASSWORD:?must hold the SYSDBA password of the private server}"
  : "${TOLVENIK_FB_PASSWORD2:?must hold the password of the second user}"
  local user2=${TOLVENIK_FB_USER2:-TOLVENIK_PLAIN}
  [[ "$user2" =~ ^[A-Za-z][A-Za-z0-9_]*$ ]] || die "TOLVENIK_FB_USER2 must be a plain identifier"
  [[ "${user2^^}" != SYSDBA ]] || die "TOLVENIK_FB_USER2 must not be SYSDBA"

  # The packages are install-deps' business; here they are only checked.
  local f
  for f in "$fb_server" /usr/bin/isql-fb /usr/bin/fbsvcmgr "$fb_lib/plugins.conf" "$fb_lib/intl/libfbintl.so"; do
    [[ -e "$f" ]] || die "$f is missing: install firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev (scripts/install-deps.sh as root)"
  done

  # A server of this folder that already runs and accepts the password is reused.
  if [[ -f "$pid_file" ]]; then
    local old_pid old_port
    old_pid=$(<"$pid_file")
    old_port=$(cat "$port_file" 2>/dev/null || true)
    if is_our_server "$old_pid"; then
      if [[ -z "$old_port" ]] || ! probe "$old_port"; then
        die "pid $old_pid already serves $folder but refuses the SYSDBA password; stop it first"
      fi
      echo "port $old_port pid $old_pid"
      return 0
    fi
    rm -f "$pid_file" "$port_file"
  fi

  # Everything the server reads and writes lives in the folder: FIREBIRD is its root.
  mkdir -p "$folder/data" "$folder/lock" "$folder/tmp"
  export FIREBIRD=$folder
  export FIREBIRD_LOCK=$folder/lock
  export FIREBIRD_TMP=$folder/tmp
  export FIREBIRD_MSG=$folder
  for f in UDF plugins lib include firebird.msg fbtrace.conf; do
    ln -sfn "$fb_lib/$f" "$folder/$f"
  done
  # fbintl.conf loads $FIREBIRD/intl/libfbintl.so; the engine registers it under its resolved
  # path, so a symlink would leave every fbintl character set "not installed": copy the file.
  mkdir -p "$folder/intl"
  cmp -s "$fb_lib/intl/libfbintl.so" "$folder/intl/libfbintl.so" ||
    cp "$fb_lib/intl/libfbintl.so" "$folder/intl/libfbintl.so"
  ln -sfn "$fb_lib/intl/fbintl.conf" "$folder/intl/fbintl.conf"
  cp "$fb_lib/plugins.conf" "$folder/plugins.conf"
  # The security database is reachable through the server only, never over the network.
  cat >"$folder/databases.conf" <<EOF
security.db = $folder/security3.fdb
{
	RemoteAccess = false
}
EOF

  # The security database and both users, through embedded access before the server runs. The
  # passwords reach isql-fb as SQL on standard input (printf is a shell builtin: no command line).
  write_conf 0
  if [[ ! -f "$folder/security3.fdb" ]]; then
    echo "create database '$folder/security3.fdb';" | isql-fb -q -b >"$folder/setup.out" 2>&1 ||
      die "cannot create $folder/security3.fdb: $(cat "$folder/setup.out")"
  fi
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncreate or alter user %s password '%s' using plugin Srp;\ncommit;\n" \
    "$(sql_quote "$TOLVENIK_FB_PASSWORD")" "$user2" "$(sql_quote "$TOLVENIK_FB_PASSWORD2")" |
    isql-fb -q -b -user SYSDBA "$folder/security3.fdb" >"$folder/setup.out" 2>&1 ||
    die "cannot set the users in $folder/security3.fdb: $(cat "$folder/setup.out")"

  # Start on the given port, or on a free one. A server whose port was taken between the check and
  # its bind keeps running without a listener: then it is stopped and the next free port is tried.
  local attempts=1 port pid owners try started deadline
  [[ -n "${FB_PORT:-}" ]] || attempts=5
  for ((try = 1; try <= attempts; ++try)); do
    if [[ -n "${FB_PORT:-}" ]]; then
      port=$FB_PORT
      port_in_use "$port" && die "port $port on 127.0.0.1 is already in use"
    else
      port=$(pick_port)
    fi
    write_conf "$port"
    : >"$folder/server.out"
    # The server does not fork: $! is its pid. The passwords stay out of its environment.
    env -u TOLVENIK_FB_PASSWORD -u TOLVENIK_FB_PASSWORD2 -u ISC_PASSWORD -u ISC_USER \
      "$fb_server" >>"$folder/server.out" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$pid_file"
    echo "$port" >"$port_file"
    # Up to ~15 s until our own pid listens on the port and answers with SYSDBA's password.
    started=$SECONDS
    deadline=$((started + 15))
    while ((SECONDS < deadline)); do
      alive "$pid" || break
      if command -v ss >/dev/null; then
        owners=$(ss -Hltnp "sport = :$port" 2>/dev/null || true)
      else
        owners="pid=$pid," # without ss the answer to the probe has to do
      fi
      if [[ "$owners" == *"pid=$pid,"* ]]; then
        probe "$port" && {
          echo "port $port pid $pid"
          return 0
        }
      elif [[ -n "$owners" ]] && ((SECONDS - started >= 2)); then
        break # another process holds the port
      fi
      sleep 0.1
    done
    if alive "$pid" && ((SECONDS >= deadline)); then
      stop_server >/dev/null
      log "the server (pid $pid) does not answer on 127.0.0.1:$port within 15 s; its output:"
      show_server_output
      exit 1
    fi
    stop_server >/dev/null
    log "the server ended or lost port $port during start-up; its output:"
    show_server_output
  done
  die "the server did not come up in $folder"
}

# What the server wrote: its standard output and the end of the packages' shared server log.
show_server_output() {
  cat "$folder/server.out" >&2 || true
  echo "--- last lines of /var/log/firebird/firebird3.0.log:" >&2
  tail -n 10 /var/log/firebird/firebird3.0.log >&2 2>/dev/null || true
}

# The folder's firebird.conf; port 0 (during setup) leaves the listener at its default.
write_conf() {
  {
    echo "# private test server written by scripts/fb3-server.sh"
    [[ "$1" == 0 ]] || echo "RemoteServicePort = $1"
    echo "RemoteBindAddress = 127.0.0.1"
    echo "ServerMode = Super"
    echo "SecurityDatabase = $folder/security3.fdb"
    echo "UdfAccess = None"
  } >"$folder/firebird.conf"
}

case "$command" in
  start) start_server ;;
  stop) stop_server ;;
  *) usage ;;
esac
