#!/bin/sh
# usage: xvfb_session.sh <W>x<H>x<depth> <command> [<argument> ...]
# Runs the command in a D-Bus session of its own with DISPLAY set to an Xvfb of its own, on the
# first free display number from
# 100 up. Xvfb takes a number by creating its lock file in /tmp, so servers started side by side,
# in other network namespaces too, never share one (with -displayfd it takes no lock file, and a
# server in another namespace then takes the same number and replaces the socket file that
# python-xlib connects to). A number counts as ours only once its lock file names our server:
# while ours is still starting, a client can reach another namespace's server of that number
# through the socket file, and a session would then run on a display that goes with the other.
set -eu
screen="$1"
shift
log=$(mktemp)
runtime=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; [ -z "$server" ] || wait "$server" 2>/dev/null || true; rm -f "$log"; rm -rf "$runtime"' EXIT
ours() {
  [ -f "/tmp/.X$1-lock" ] && [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$server" ]
}
number=100
while [ "$number" -lt 200 ]; do
  if [ -e "/tmp/.X$number-lock" ]; then
    number=$((number + 1))
    continue
  fi
  Xvfb ":$number" -screen 0 "$screen" -nolisten tcp 2>"$log" &
  server=$!
  tries=0
  while kill -0 "$server" 2>/dev/null && ! { ours "$number" && xdpyinfo -display ":$number" >/dev/null 2>&1; } &&
      [ "$tries" -lt 200 ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
  if kill -0 "$server" 2>/dev/null && ours "$number" && xdpyinfo -display ":$number" >/dev/null 2>&1; then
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
# The session bus starts here, inside the X session, with a runtime folder of its own: at-spi's bus
# launcher, which it starts, binds the accessibility bus at $XDG_RUNTIME_DIR/at-spi/bus_<display>,
# else ~/.cache/at-spi/bus, and with no DISPLAY yet (a bus started before the X server) without the
# display's number, so sessions of one user side by side would share one bus, and lose it when the
# first of them ends. The command itself keeps the caller's XDG_RUNTIME_DIR, or none.
status=0
if [ -n "${XDG_RUNTIME_DIR+set}" ]; then
  callers_runtime="$XDG_RUNTIME_DIR"
  XDG_RUNTIME_DIR="$runtime" dbus-run-session -- env XDG_RUNTIME_DIR="$callers_runtime" "$@" || status=$?
else
  XDG_RUNTIME_DIR="$runtime" dbus-run-session -- env -u XDG_RUNTIME_DIR "$@" || status=$?
fi
exit "$status"
