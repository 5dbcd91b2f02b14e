#!/bin/sh
# usage: xvfb_session.sh <W>x<H>x<depth> <command> [<argument> ...]
# Runs the command with DISPLAY set to an Xvfb of its own, on the first free display number from
# 100 up. Xvfb takes a number by creating its lock file in /tmp, so servers started side by side,
# in other network namespaces too, never share one (with -displayfd it takes no lock file, and a
# server in another namespace then takes the same number and replaces the socket file that
# python-xlib connects to).
set -eu
screen="$1"
shift
log=$(mktemp)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; [ -z "$server" ] || wait "$server" 2>/dev/null || true; rm -f "$log"' EXIT
# The server answering on the number is ours only while its lock file names our server: until
# ours finds the number taken, xdpyinfo reaches the other server through the socket file.
ours() {
  [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$number-lock")" = "$server" ] &&
    xdpyinfo -display ":$number" >/dev/null 2>&1
}
number=100
while [ "$number" -lt 200 ]; do
  Xvfb ":$number" -screen 0 "$screen" -nolisten tcp 2>"$log" &
  server=$!
  tries=0
  while kill -0 "$server" 2>/dev/null && ! ours && [ "$tries" -lt 200 ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
  if kill -0 "$server" 2>/dev/null && ours; then
    break
  fi
  # The number was taken (its lock file is another server's).
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
  number=$((number + 1))
done
if [ -z "$server" ]; then
  echo "Xvfb did not start:" >&2
  cat "$log" >&2
  exit 1
fi
DISPLAY=":$number"
export DISPLAY
unset XAUTHORITY
status=0
"$@" || status=$?
exit "$status"
