# Sourced by tools/test and tools/play. Each stops only what it started itself, by process id:
#   start_virtual_display  starts Xvfb on a free display number and exports DISPLAY;
#   start_wineserver       keeps a wineserver running for $WINEPREFIX; while another runner's
#                          (or a game the user is playing) still runs there, waits for it to end;
#   stop_virtual_display   stops that Xvfb, and the wineserver if this script started it.
start_virtual_display() {
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local n; read -r -t 20 n <"$fifo"; rm -f "$fifo"
  [ -n "$n" ] || { echo "Xvfb did not start"; return 1; }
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
# click (or, where that window's number names one of its own, unmaps and grabs that one), so a runner with its own display never shares a server: it waits until the prefix has
# none, under a lock so that two waiters do not both start one.
start_wineserver() {
  local lock other told=
  exec {lock}>"$WINEPREFIX.server.lock"
  flock "$lock"
  while other=$(prefix_wineserver) && [ -n "$other" ]; do
    [ -n "$told" ] || echo "waiting for the wineserver $other on $WINEPREFIX to end; if nothing uses it:" \
      "WINEPREFIX=$WINEPREFIX wineserver -k" >&2
    told=1
    sleep 1
  done
  wineserver -p {lock}>&-
  OWN_WINESERVER_PID=$(prefix_wineserver)
  exec {lock}>&-
}
stop_virtual_display() {
  if [ -n "${OWN_WINESERVER_PID:-}" ]; then
    if [ "$(prefix_wineserver)" = "$OWN_WINESERVER_PID" ]; then
      wineserver -k 2>/dev/null
      # gone before the next runner looks for a server on the prefix
      for _ in $(seq 50); do kill -0 "$OWN_WINESERVER_PID" 2>/dev/null || break; sleep 0.1; done
    fi
    unset OWN_WINESERVER_PID
  fi
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
    unset XVFB_PID
  fi
}
