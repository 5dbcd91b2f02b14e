#!/usr/bin/env bash
# Start-up measurement for the record: time from exec to the main window shown, and the peak
# resident memory after 3 s idle. Each run starts headless with a fresh configuration folder in a
# private network namespace, then quits with SIGTERM.
# Usage: bench/startup.sh [build dir] [runs]
set -euo pipefail
build_dir="${1:-build}"
runs="${2:-5}"
program="$(cd "$build_dir" && pwd)/NembraViewer3"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

run_once() {
  local home
  home="$(mktemp -d)"
  unshare -rn env PROGRAM="$program" HOME_DIR="$home" bash -c '
    ip link set lo up
    export HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/cfg" QT_QPA_PLATFORM=offscreen QSG_RENDER_LOOP=basic
    start=$(date +%s%N)
    "$PROGRAM" >/dev/null 2>&1 &
    pid=$!
    log="$XDG_CONFIG_HOME/NembraViewerPro/logs/nembra.log.$(date -u +%F)"
    until grep -q "Main window shown" "$log" 2>/dev/null; do sleep 0.005; done
    shown=$(date +%s%N)
    sleep 3
    hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
    kill -TERM $pid
    wait $pid
    echo "$(( (shown - start) / 1000000 )) $hwm"
  '
  rm -rf "$home"
}

printf "%-6s %-20s %s\n" run "to window shown (ms)" "peak RSS at idle (KiB)"
for i in $(seq 1 "$runs"); do
  read -r ms kib < <(run_once)
  printf "%-6s %-20s %s\n" "$i" "$ms" "$kib"
done
