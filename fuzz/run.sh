#!/usr/bin/env bash
# Builds the record fuzzers and the Lua parser fuzzer with clang + ASan + UBSan and runs each for
# SECONDS (default 60), seeded with records packed by python3-msgpack (the Lua one with small
# scripts). Usage: fuzz/run.sh [SECONDS] [build dir]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$here/build-fuzz}
"$here/scripts/setup" fuzz
CC=clang-16 CXX=clang++-16 cmake -S "$here" -B "$build" -G Ninja -DNV_FUZZ=ON -DNV_SANITIZE=ON -DNV_WERROR=OFF \
  -DNV_BUILD_UI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_all
seeds="$build/fuzz-seeds"
mkdir -p "$seeds"
/usr/bin/python3 "$here/tests/yrp_wire/msgpack_peer.py" make | /usr/bin/python3 -c '
import sys
for line in sys.stdin:
    name, data = line.split()
    open(sys.argv[1] + "/" + name, "wb").write(bytes.fromhex(data))
' "$seeds"
# The Lua parser starts from small real scripts (scripts/setup installs the corpus).
lua_seeds="$build/fuzz-seeds-lua"
mkdir -p "$lua_seeds"
find /usr/share/nmap /usr/share/lua/5.4 \( -name '*.lua' -o -name '*.nse' \) -size -4k -exec cp -t "$lua_seeds" {} + 2>/dev/null || true
# The peak file reader starts from small valid files (mono, stereo, with a colour section).
peak_seeds="$build/fuzz-seeds-peaks"
mkdir -p "$peak_seeds"
/usr/bin/python3 - "$peak_seeds" <<'PY'
import struct, sys
def peak(ch, n, colours=0):
    b = struct.pack("<IiiiIi", 0, ch, 150, 1, 0, n) + bytes((j * 37) % 256 for j in range(n * ch * 2))
    if colours:
        b += b"CLRS" + struct.pack("<I", colours) + bytes(range(3 * colours))
    return b
for name, data in {"mono": peak(1, 40), "stereo": peak(2, 40), "colours": peak(1, 40, 40), "one": peak(1, 1)}.items():
    open(sys.argv[1] + "/" + name, "wb").write(data)
PY
# All targets run side by side; each writes its own log.
pids=()
for exe in "$build"/fuzz/fuzz_*; do
  name=$(basename "$exe")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  "$exe" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "$(case "$name" in fuzz_lua_syntax) echo "$lua_seeds" ;; fuzz_peak_file) echo "$peak_seeds" ;; *) echo "$seeds" ;; esac)" >"$build/$name.log" 2>&1 &
  pids+=("$!:$name")
done
status=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    echo "$name: clean, $(grep -m1 '^stat::number_of_executed_units' "$build/$name.log" | awk '{print $2}') runs"
  else
    status=1
    echo "$name: FAILED, see $build/$name.log"
  fi
done
exit $status
