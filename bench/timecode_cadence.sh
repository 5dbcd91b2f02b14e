#!/usr/bin/env bash
# Timecode cadence under load, measured from outside: the running program follows a YRP sender
# (30 fps labels, updates at RATE Hz, 25 by default so updates and frames drift against each other)
# for SECONDS; ArtTimeCode is received on loopback and MTC quarter frames by jack_midi_dump from a
# private `jackd -d dummy`. Prints the frame-cadence jitter of both (p99) and the carried frame
# against the sender's true playhead (lag p50, p95, p99).
# The program runs headless with a fresh configuration folder in a private network namespace;
# LOAD busy loops run beside it for the whole measurement.
# Usage: bench/timecode_cadence.sh [build dir] [seconds] [update Hz] [busy loops] [JACK period]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build_dir="${1:-build}"
seconds="${2:-60}"
rate="${3:-25}"
load="${4:-4}"
period="${5:-256}"
program="$(cd "$build_dir" && pwd)/NembraViewer3"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
for tool in jackd jack_lsp jack_midi_dump stdbuf; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup)" >&2; exit 1; }
done
helper="$here/timecode_cadence.py"
golden="$here/../tests/fixtures/settings/settings_new.json"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
/usr/bin/python3 "$helper" config "$home/cfg/NembraViewerPro" "$golden"

unshare -rn env PROGRAM="$program" HOME_DIR="$home" HELPER="$helper" SECONDS_RUN="$seconds" RATE="$rate" \
  LOAD="$load" PERIOD="$period" bash -c '
  set -eu
  ip link set lo up
  ip link set lo multicast on
  ip route add 224.0.0.0/4 dev lo
  export HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/cfg" QT_QPA_PLATFORM=offscreen QSG_RENDER_LOOP=basic
  export JACK_DEFAULT_SERVER="nvbench$$" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
  unset NEMBRA_BIND NEMBRA_LAYOUT
  pids=()
  cleanup() { for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
  trap cleanup EXIT
  jackd -R -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$PERIOD" >"$HOME_DIR/jackd.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do jack_lsp 2>/dev/null | grep -q system:playback_1 && break; sleep 0.05; done
  stdbuf -oL jack_midi_dump -a nvbench >"$HOME_DIR/mtc.txt" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do jack_lsp 2>/dev/null | grep -q nvbench:input && break; sleep 0.05; done
  "$PROGRAM" >"$HOME_DIR/program.out" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  log="$XDG_CONFIG_HOME/NembraViewerPro/logs/nembra.log.$(date -u +%F)"
  for _ in $(seq 1 600); do grep -q "Main window shown" "$log" 2>/dev/null && break; sleep 0.05; done
  for _ in $(seq 1 "$LOAD"); do sh -c "while :; do :; done" & pids+=($!); done
  status=0
  /usr/bin/python3 "$HELPER" measure "$SECONDS_RUN" "$RATE" "$HOME_DIR/mtc.txt" "$PERIOD" || status=$?
  if [ $status -ne 0 ]; then tail -n 20 "$log" "$HOME_DIR/program.out" >&2 || true; fi
  exit $status
'
