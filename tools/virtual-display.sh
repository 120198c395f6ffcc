# Sourced by tools/test and tools/play. Each stops only what it started itself, by process id:
#   start_virtual_display  starts Xvfb on a free display number and exports DISPLAY;
#   start_wineserver       keeps a wineserver running for $WINEPREFIX; while another runner's
#                          (or a game the user is playing) still runs there, waits for it to end,
#                          OMBRIN_SERVER_WAIT seconds at most (default 1800);
#   stop_virtual_display   stops that Xvfb, and the wineserver if this script started it.
# Set `trap stop_virtual_display EXIT` before starting either, so that nothing outlives a runner
# stopped half-way.
start_virtual_display() {
  local dir n=
  dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") && mkfifo "$dir/fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  # opened for reading and writing, so that the open does not wait for Xvfb; the read is bounded,
  # far above the second a loaded machine takes
  read -r -t 60 n <>"$dir/fifo"
  rm -rf "$dir"
  [ -n "$n" ] || { echo "Xvfb did not start"; stop_virtual_display; return 1; }
  export DISPLAY=":$n"
}
# The process id of the wineserver serving $WINEPREFIX, or nothing. A wineserver works in a
# folder named after the prefix's device and inode (while it starts, in the prefix itself).
prefix_wineserver() {
  local dev ino id prefix p name
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 0
  id=$(printf 'server-%x-%x' "$dev" "$ino")
  prefix=$(cd "$WINEPREFIX" && pwd -P)
  for p in /proc/[0-9]*; do
    read -r name 2>/dev/null <"$p/comm" || continue
    case "$name" in wineserver*) ;; *) continue ;; esac
    case "$(readlink "$p/cwd" 2>/dev/null)" in */"$id" | "$prefix") echo "${p#/proc/}"; return 0 ;; esac
  done
}
# A wineserver has one desktop, on the X display of the process that opened it, and Wine takes
# the window it confines the pointer with (ClipCursor) from that desktop. A program on another
# display that joins the server ends with the X error BadWindow on X_UnmapWindow at its first
# click (or, where that window's number names one of its own, unmaps and grabs that one), so a
# runner with its own display never shares a server: it waits until the prefix has none, under
# a lock so that two waiters do not both start one.
#
# The runner that starts a server writes its own process id and start time beside the prefix. A
# server whose runner is gone (killed before its EXIT trap ran) serves nobody and would never end
# (it is persistent): it is stopped rather than waited for.
runner_id() { echo "$1 $(cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null)"; }
start_wineserver() {
  local lock other owner pid told= limit=${OMBRIN_SERVER_WAIT:-1800} start=$SECONDS
  exec {lock}>"$WINEPREFIX.server.lock"
  flock -w "$limit" "$lock" || { echo "another runner holds $WINEPREFIX.server.lock"; exec {lock}>&-; return 1; }
  while other=$(prefix_wineserver) && [ -n "$other" ]; do
    read -r owner pid 2>/dev/null <"$WINEPREFIX.server.owner" || owner=
    if [ "$owner" = "$other" ] && [ "$(runner_id "${pid%% *}")" != "$pid" ]; then
      echo "stopping the wineserver $other left on $WINEPREFIX by a runner that was killed" >&2
      wineserver -k 2>/dev/null
      kill -0 "$other" 2>/dev/null && sleep 0.5 && kill -KILL "$other" 2>/dev/null
    elif ((SECONDS - start >= limit)); then
      echo "gave up after ${limit} s waiting for the wineserver $other on $WINEPREFIX; if nothing uses it:" \
        "WINEPREFIX=$WINEPREFIX wineserver -k" >&2
      exec {lock}>&-
      return 1
    elif [ -z "$told" ]; then
      echo "waiting for the wineserver $other on $WINEPREFIX to end (${limit} s at most); if nothing uses it:" \
        "WINEPREFIX=$WINEPREFIX wineserver -k" >&2
      told=1
    fi
    sleep 1
  done
  wineserver -p {lock}>&-
  # The server forks away from the command; its id shows up a moment later (a minute at most).
  for _ in $(seq 600); do
    OWN_WINESERVER_PID=$(prefix_wineserver)
    [ -z "$OWN_WINESERVER_PID" ] || break
    sleep 0.1
  done
  if [ -n "$OWN_WINESERVER_PID" ]; then
    echo "$OWN_WINESERVER_PID $(runner_id $$)" >"$WINEPREFIX.server.owner"
  else
    echo "the wineserver for $WINEPREFIX did not start"
  fi
  exec {lock}>&-
  [ -n "$OWN_WINESERVER_PID" ]
}
stop_virtual_display() {
  if [ -n "${OWN_WINESERVER_PID:-}" ]; then
    if [ "$(prefix_wineserver)" = "$OWN_WINESERVER_PID" ]; then
      wineserver -k 2>/dev/null
      # gone before the next runner looks for a server on the prefix
      for _ in $(seq 50); do kill -0 "$OWN_WINESERVER_PID" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$OWN_WINESERVER_PID" 2>/dev/null
    fi
    unset OWN_WINESERVER_PID
  fi
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$XVFB_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    unset XVFB_PID
  fi
}
