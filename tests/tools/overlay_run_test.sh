#!/usr/bin/env bash
# tools/overlay-run keeps its command's writes out of the folder, and everyone else's in it: a
# write, a rewrite and a removal inside, and a write from outside while the command runs.
# Exits 77 (skipped) where the system gives no overlay.
set -u
overlay_run=$1
t=$(mktemp -d) || exit 1
trap 'chmod -R u+rwx "$t"; rm -rf "$t"' EXIT
mkdir -p "$t/folder" "$t/upper" "$t/work"
echo shipped >"$t/folder/kept"
echo shipped >"$t/folder/removed"
"$overlay_run" "$t/folder" "$t/upper" "$t/work" bash -c '
  echo ours >"$1/new" && echo ours >>"$1/kept" && rm "$1/removed" || exit 1
  echo ready >"$2/ready"
  # the outside write lands while the overlay is mounted; bounded wait for it
  for _ in $(seq 200); do [ -e "$2/played" ] && break; sleep 0.05; done
  [ -e "$2/played" ]' _ "$t/folder" "$t" &
inside=$!
for _ in $(seq 200); do [ -e "$t/ready" ] || ! kill -0 $inside 2>/dev/null && break; sleep 0.05; done
echo player >"$t/folder/log.txt"
touch "$t/played"
wait $inside
rc=$?
[ "$rc" -eq 125 ] && { echo "no overlay on this system"; exit 77; }
fail=0
check() { "$@" || { echo "failed: $*"; fail=1; }; }
check [ "$rc" -eq 0 ]
check [ "$(cat "$t/folder/kept")" = shipped ]
check [ -e "$t/folder/removed" ]
check [ ! -e "$t/folder/new" ]
check [ "$(cat "$t/folder/log.txt")" = player ]
check [ "$(cd "$t/upper" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')" = "kept new removed " ]
exit $fail
