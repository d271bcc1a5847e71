#!/usr/bin/env bash
# Requests per film with and without --sentences, over the English films of the
# corpus beside the checkout, and the share of them that end in the middle of a
# sentence: the planning alone (bench/request_count), exact for whole films.
# Then the first ENGINE_CUES cues of each film (40 by default; 0 skips this)
# through the real binary and the demo's Apertium server, cue by cue and with
# --sentences --max_line_length 42: the requests the server received, and the
# time reported. Outputs are kept in ENGINE_OUT if set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
corpus=${SRT_CORPUS:-$root/../shared/corpus/srt}
engine_cues=${ENGINE_CUES:-40}

"$root/scripts/setup.sh" libbenchmark-dev
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSRT_INBOX_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target srt-inbox request_count >&2

work=$(mktemp -d)
server=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Annie Hall's timing lines carry positions ("  X1:243 X2:478 ..."), which the
# reader does not take: its cues are also counted with them cut off.
annie="$corpus/AlexPoint__SubtitlesParser/Annie Hall - Eng 25fps.srt"
sed 's/  X1:.*$//' "$annie" >"$work/Annie Hall, positions cut.srt"
films=("$corpus/gsantiago__subtitle.js/LaLaLand.srt"
       "$corpus/AlexPoint__SubtitlesParser/Remember the Titans[2000]DvDrip[Eng]-prithwi.srt"
       "$corpus/dagronf__SwiftSubtitles/zorro.srt"
       "$work/Annie Hall, positions cut.srt")
echo "== whole films, planning only"
"$build/bench/request_count" "$annie" "${films[@]}"
[ "$engine_cues" -gt 0 ] || exit 0

echo
echo "== the first $engine_cues cues of each film, real binary and Apertium (en -> es), 2 requests in flight"
"$root/scripts/setup.sh" apertium apertium-eng-spa python3
setsid python3 "$root/bench/counting_apertium.py" --port 0 >"$work/server.log" 2>&1 &
server=$!
url=$("$root/scripts/server_url.sh" "$work/server.log")
served() { python3 -c 'import json,sys,urllib.request; print(json.load(urllib.request.urlopen(sys.argv[1]))["requests"])' "${url%/translate}/count"; }

# One excerpt per film: LF line ends, no byte-order mark, the first cues.
mkdir -p "$work/excerpts"
for film in "${films[@]}"; do
  name=$(basename "$film" .srt | tr -c 'A-Za-z0-9\n' '_')
  sed '1s/^\xEF\xBB\xBF//; s/\r$//' "$film" | awk -v n="$engine_cues" 'BEGIN { RS = ""; ORS = "\n\n" } NR <= n' \
    >"$work/excerpts/$name.srt"
done

printf '| excerpt | options | requests | seconds |\n|---|---|---|---|\n'
for options in "" "--sentences --max_line_length 42"; do
  rm -rf "$work/in" "$work/out" && mkdir -p "$work/in" "$work/out"
  # shellcheck disable=SC2086 # the options are words
  "$build/srt-inbox" --watch_folder "$work/in" --output_folder "$work/out" --libretrad_api_url "$url" \
    --source_lang en --target_lang es --parallel_requests 2 $options >"$work/program.log" 2>&1 &
  program=$!
  sleep 1
  for excerpt in "$work"/excerpts/*.srt; do
    name=$(basename "$excerpt" .srt)
    before=$(served)
    cp "$excerpt" "$work/$name.part" && mv "$work/$name.part" "$work/in/$name.srt"
    for _ in $(seq 3600); do
      grep -q "Traduction de $work/in/$name.srt en\|Échec" "$work/program.log" && break
      sleep 0.5
    done
    seconds=$(grep -o "Traduction de $work/in/$name.srt en [0-9.]*" "$work/program.log" | grep -o '[0-9.]*$' || echo "échec")
    printf '| %s | %s | %s | %s |\n' "$name" "${options:-none}" "$(($(served) - before))" "$seconds"
  done
  kill -INT "$program" && wait "$program" || true
  program=""
  if [ -n "${ENGINE_OUT:-}" ]; then
    label=cue-by-cue
    [ -z "$options" ] || label=sentences-42
    mkdir -p "$ENGINE_OUT/$label" && cp "$work"/out/*.srt "$ENGINE_OUT/$label/"
  fi
done
