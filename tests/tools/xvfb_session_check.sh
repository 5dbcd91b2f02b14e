#!/bin/sh
# usage: xvfb_session_check.sh
# Two xvfb_session.sh sessions of one user side by side: each asks its session bus for the
# accessibility bus (as Qt and pyatspi do), and the two must differ, and the second must keep its
# bus after the first session ended. Exits 1 with what went wrong.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# probe <seconds>: prints the accessibility bus's address and id, then checks every second that
# the address still leads to that bus.
probe='
addr=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d " ")
id() { dbus-send --bus="$addr" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId | tr -d " "; }
first=$(id)
echo "$DISPLAY $addr $first"
i=0
while [ "$i" -lt "$1" ]; do
  sleep 1
  i=$((i + 1))
  now=$(id 2>/dev/null) || { echo "after $i s the accessibility bus is gone" >&2; exit 1; }
  [ "$now" = "$first" ] || { echo "after $i s the address leads to another bus" >&2; exit 1; }
done
'
"$here/xvfb_session.sh" 320x240x24 sh -c "$probe" sh 2 >"$out/a" 2>"$out/a.err" &
first=$!
# The second starts once the first has its bus, and outlives it.
tries=0
while [ ! -s "$out/a" ] && [ "$tries" -lt 200 ]; do
  tries=$((tries + 1))
  sleep 0.05
done
status=0
"$here/xvfb_session.sh" 320x240x24 sh -c "$probe" sh 5 >"$out/b" 2>"$out/b.err" || status=$?
wait "$first" || status=$?
cat "$out/a" "$out/b"
if [ "$status" != 0 ]; then
  grep -hv '^dbus-daemon\[' "$out/a.err" "$out/b.err" >&2 || true
  echo "a session lost its accessibility bus" >&2
  exit 1
fi
read -r display_a addr_a id_a <"$out/a"
read -r display_b addr_b id_b <"$out/b"
if [ "$id_a" = "$id_b" ] || [ "${addr_a%%,*}" = "${addr_b%%,*}" ]; then
  echo "the two sessions share an accessibility bus" >&2
  exit 1
fi
echo "two sessions, two accessibility buses ($display_a, $display_b)"
