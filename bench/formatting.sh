#!/usr/bin/env bash
# What --keep_formatting keeps over the films of the corpus beside the checkout,
# through the real binary and the demo's Apertium server (en -> es), with the
# demo's options (--sentences --max_line_length 42 --keep_formatting) and
# --input_encoding auto --lenient so that every file that can be read is: the
# share of tagged cues whose output carries the same tags, of speaker cues with
# one line per speaker, and the cues written with a mangled or unbalanced tag
# (bench/formatting_sweep). Outputs are kept in OUT if set. With BASELINE=BINARY
# (an earlier build), both binaries also translate the corpus without
# --keep_formatting, and their outputs are compared byte for byte.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
corpus=${SRT_CORPUS:-$root/../shared/corpus/srt}

"$root/scripts/setup.sh" libbenchmark-dev apertium apertium-eng-spa python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSRT_INBOX_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target srt-inbox formatting_sweep >&2

work=$(mktemp -d)
server=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

setsid python3 "$root/tools/apertium_server.py" --port 0 --preload en:es >"$work/server.log" 2>&1 &
server=$!
url=$("$root/scripts/server_url.sh" "$work/server.log")
# Translates every film of the corpus with BINARY and OPTIONS into OUTPUT, one file at a
# time, each under a name of its own (several folders hold a file of the same name).
translate_all() {
  local binary=$1 output=$2
  shift 2
  rm -rf "$work/in" "$output" && mkdir -p "$work/in" "$output" "$work/films"
  "$binary" --watch_folder "$work/in" --output_folder "$output" --libretrad_api_url "$url" \
    --source_lang en --target_lang es --parallel_requests 2 --sentences --max_line_length 42 \
    --input_encoding auto --lenient "$@" >"$work/program.log" 2>&1 &
  program=$!
  sleep 1
  local n=0 film name
  while IFS= read -r -d '' film; do
    n=$((n + 1))
    name="$(printf '%03d' "$n")-$(basename "$film" .srt | tr -c 'A-Za-z0-9\n' '_')"
    cp "$film" "$work/films/$name.srt"
    cp "$film" "$work/$name.part" && mv "$work/$name.part" "$work/in/$name.srt"
    for _ in $(seq 240); do
      grep -q "Traduction de $work/in/$name.srt en\|Échec de la traduction de $work/in/$name.srt" \
        "$work/program.log" && break
      sleep 0.5
    done
  done < <(find "$corpus" -name '*.srt' -type f -print0 | sort -z)
  kill -INT "$program" && wait "$program" || true
  program=""
  echo "$(grep -c '^Traduction de' "$work/program.log") of $n files translated by $binary $*; failures:"
  grep '^Échec' "$work/program.log" | sed "s|$work/in/||" || true
  echo
}

translate_all "$build/srt-inbox" "$work/out" --keep_formatting
"$build/bench/formatting_sweep" "$work/films" "$work/out" es
if [ -n "${OUT:-}" ]; then mkdir -p "$OUT" && cp "$work"/out/*.srt "$OUT/"; fi

# Without the option, this binary writes what the BASELINE binary (an earlier build) writes.
if [ -n "${BASELINE:-}" ]; then
  translate_all "$BASELINE" "$work/baseline" >/dev/null
  translate_all "$build/srt-inbox" "$work/default" >/dev/null
  if diff -r "$work/baseline" "$work/default" >/dev/null; then
    echo "without --keep_formatting: $(find "$work/default" -name '*.srt' | wc -l) outputs, byte-identical to $BASELINE's"
  else
    echo "without --keep_formatting: outputs differ from $BASELINE's:"
    diff -rq "$work/baseline" "$work/default" || true
  fi
fi
