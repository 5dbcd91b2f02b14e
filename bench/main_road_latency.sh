#!/usr/bin/env bash
# Main-road latency: a YRP time datagram into the running program on loopback until the
# ArtTimeCode it causes comes out, measured from outside. The program runs headless with a fresh
# configuration folder in a private network namespace; deck 1 is chosen and put on air over OSC.
# Usage: bench/main_road_latency.sh [build dir] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build_dir="${1:-build}"
seconds="${2:-20}"
rate=100
program="$(cd "$build_dir" && pwd)/NembraViewer3"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
helper="$here/main_road_latency.py"
golden="$here/../tests/fixtures/settings/settings_new.json"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
/usr/bin/python3 "$helper" config "$home/cfg/NembraViewerPro" "$golden"

unshare -rn env PROGRAM="$program" HOME_DIR="$home" HELPER="$helper" SECONDS_RUN="$seconds" RATE="$rate" bash -c '
  set -eu
  ip link set lo up
  ip link set lo multicast on
  ip route add 224.0.0.0/4 dev lo
  export HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/cfg" QT_QPA_PLATFORM=offscreen QSG_RENDER_LOOP=basic
  unset NEMBRA_BIND NEMBRA_LAYOUT
  "$PROGRAM" >"$HOME_DIR/program.out" 2>&1 &
  pid=$!
  log="$XDG_CONFIG_HOME/NembraViewerPro/logs/nembra.log.$(date -u +%F)"
  for _ in $(seq 1 600); do grep -q "Main window shown" "$log" 2>/dev/null && break; sleep 0.05; done
  status=0
  /usr/bin/python3 "$HELPER" measure "$SECONDS_RUN" "$RATE" || status=$?
  kill -TERM $pid
  wait $pid || true
  if [ $status -ne 0 ]; then tail -n 20 "$log" "$HOME_DIR/program.out" >&2 || true; fi
  exit $status
'
