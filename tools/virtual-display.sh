# Sourced: start_virtual_display starts Xvfb on a free display number and exports DISPLAY;
# stop_virtual_display stops that Xvfb and this run's wineserver, both by the ids we started.
start_virtual_display() {
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local n; read -r -t 20 n <"$fifo"; rm -f "$fifo"
  [ -n "$n" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=":$n"
}
stop_virtual_display() {
  if [ -n "${WINESERVER_STARTED:-}" ]; then
    wineserver -k 2>/dev/null || true
    unset WINESERVER_STARTED
  fi
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
    unset XVFB_PID
  fi
}
