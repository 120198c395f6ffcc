# Sourced by tools/play --drive: plays the game of process $pid, in build/windows/bin ($bin) on the
# virtual display, as a person would for $seconds seconds, and saves a screenshot every second
# into $shots as NNN-PHASE.png (intro, title, drive, release), numbered in order.
#
# Clicks are posted to the window by drive-game-window.exe. The arrow keys go through the X
# server (xdotool): the game reads the keyboard state, which only follows keys pressed while the
# pointer is over its window.

# drive-game-window.exe's output, without Windows' line ends.
drive_window() { (cd "$bin" && timeout 30 wine drive-game-window.exe "$@") 2>/dev/null | tr -d '\r'; }

# Put the X pointer on the virtual point (X, Y) of the game; click_at clicks there too.
point_at() {
  local x y
  read -r x y < <(drive_window point "$1" "$2") && xdotool mousemove "$x" "$y"
}
click_at() { point_at "$1" "$2"; drive_window click "$1" "$2" >/dev/null; }

# Holds KEY for SECONDS while Right stays held.
steer() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; }

drive_game() {
  local start=$SECONDS phase="$shots/phase" shooter
  echo intro >"$phase"
  (
    n=0
    while kill -0 "$pid" 2>/dev/null; do
      ((++n))
      # in the background, so that a slow capture does not stretch the second
      screenshot "$(printf '%03d' "$n")-$(cat "$phase")" &
      sleep 1
    done
    wait
  ) &
  shooter=$!
  alive() { kill -0 "$pid" 2>/dev/null && ((SECONDS - start < seconds)); }

  while alive && [ -z "$(game_window)" ]; do sleep 0.5; done
  sleep 4
  # The intro's Play and the title's Play share one rectangle; (640, 335) is its centre.
  alive && click_at 640 335 && echo title >"$phase" && sleep 4
  alive && click_at 640 335 && echo drive >"$phase"
  # Off the buttons, over the window, so that the keys reach the game.
  point_at 640 650
  # Up the river along the far bank, where the people wait, for at least 8 seconds; the last 25
  # seconds are the water's and the ending's.
  local stop=$((SECONDS - start + 8))
  ((stop > seconds - 25)) || stop=$((seconds - 25))
  xdotool keydown Right
  steer Up 0.35
  while alive && ((SECONDS - start < stop)); do
    sleep 1; steer Down 0.2; sleep 1; steer Up 0.25
  done
  xdotool keyup Right Up Down
  echo release >"$phase"
  while alive; do sleep 0.5; done
  kill "$shooter" 2>/dev/null
  wait "$shooter" 2>/dev/null
  rm -f "$phase"
}
