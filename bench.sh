#!/usr/bin/env bash
# Sets up, builds (Release, in build-bench/) and runs the benchmarks; prints their tables.
# build-bench/bench/corpus_sweep alone prints what becomes of each real subtitle file.
# Takes about two minutes: the 20 ms server alone accounts for 50 s of it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh" libbenchmark-dev python3
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DSRT_INBOX_BENCH=ON >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)" --target srt-inbox srt_bench layout_bench encoding_bench exchange_bench corpus_sweep memory_bench >&2
echo "== the real files beside the checkout, read by default and with --lenient --input_encoding auto"
"$root/build-bench/bench/corpus_sweep" | tail -n 2
echo
echo "== readers (lenient/0 and lenient/1), encodings, writer, tag removal (median of 5 runs)"
"$root/build-bench/bench/srt_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 2>/dev/null | grep -E '^(Benchmark|BM_.*_median)'
echo
echo "== planning, sharing and line breaking over a film, CPU per cue (median of 5 runs)"
"$root/build-bench/bench/layout_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 2>/dev/null | grep -E '^(Benchmark|BM_.*_median)'
echo
echo "== legacy files read in the encoding named, then with --input_encoding auto (median of 5 runs)"
"$root/build-bench/bench/encoding_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 2>/dev/null | grep -E '^(Benchmark|BM_.*_median)'
echo "== translation memory over four films: costs per text, size, requests asked again"
corpus=${SRT_CORPUS:-$root/../shared/corpus/srt}
annie=$(mktemp --suffix=.srt)
sed 's/  X1:.*$//' "$corpus/AlexPoint__SubtitlesParser/Annie Hall - Eng 25fps.srt" >"$annie"
"$root/build-bench/bench/memory_bench" "$corpus/gsantiago__subtitle.js/LaLaLand.srt" \
  "$corpus/AlexPoint__SubtitlesParser/Remember the Titans[2000]DvDrip[Eng]-prithwi.srt" \
  "$corpus/dagronf__SwiftSubtitles/zorro.srt" "$annie"
rm -f "$annie"
echo
echo "== exchange through the real binary"
"$root/build-bench/bench/exchange_bench" "$@"
