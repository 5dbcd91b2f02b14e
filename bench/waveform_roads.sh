#!/bin/sh
# Six scrolling deck views on both roads, without and with glow: the default scene graph (RHI on
# llvmpipe) and the software one, each in its own process under Xvfb at 1920 x 1080.
# Usage: bench/waveform_roads.sh [waveform_bench binary] (default: build/bench/waveform_bench)
set -eu
bench=${1:-"$(dirname "$0")/../build/bench/waveform_bench"}
# The program's render settings, given here too so that an older binary runs with them.
export QSG_RENDER_LOOP=basic QSG_NO_DEPTH_BUFFER=1 QSG_NO_STENCIL_BUFFER=1
for road in gpu software; do
  backend=; [ "$road" = software ] && backend=software
  NEMBRA_RENDERER=$road QT_QUICK_BACKEND=$backend xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$bench" --benchmark_filter=BM_SixDecksScrolling --benchmark_counters_tabular=true
done
