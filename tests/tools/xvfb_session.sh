#!/bin/sh
# usage: xvfb_session.sh <W>x<H>x<depth> <command> [<argument> ...]
# Runs the command with DISPLAY set to an Xvfb of its own. The server picks a free display number
# itself (-displayfd), so servers started side by side never race for one number; it goes with the
# command.
set -eu
screen="$1"
shift
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
# The number is written first, then the line end.
tries=0
until grep -q . "$dir/display" 2>/dev/null && [ "$(wc -l <"$dir/display")" -ge 1 ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
unset XAUTHORITY
status=0
"$@" || status=$?
exit "$status"
