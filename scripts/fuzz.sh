#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# included) and runs each for FUZZ_SECONDS (60 by default): the reader and tag removal
# from the real subtitle files beside the checkout and a few seeds of our own, the
# reply handling from hostile replies (fuzz/seeds/reply/). Build folder: build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" clang libclang-rt-14-dev
seconds=${FUZZ_SECONDS:-60}
out="$root/build-fuzz"
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$root")

clang++ "${flags[@]}" "$root/fuzz/reader_fuzz.cpp" "$root"/subtitles/{utf8,text_scan,srt_reader,lenient_reader,srt_writer}.cpp \
  -o "$out/reader_fuzz"
clang++ "${flags[@]}" "$root/fuzz/tags_fuzz.cpp" "$root"/translation/{tags,formatting,code_points,sentences,line_breaking}.cpp \
  "$root"/subtitles/utf8.cpp -o "$out/tags_fuzz"
clang++ "${flags[@]}" "$root/fuzz/reply_fuzz.cpp" \
  "$root"/translation/{reply,tags,formatting,code_points,sentences,line_breaking}.cpp "$root"/subtitles/utf8.cpp \
  "$root"/platform/{console,file_descriptor}.cpp -o "$out/reply_fuzz"

clang++ "${flags[@]}" "$root/fuzz/layout_fuzz.cpp" "$root"/translation/{tags,code_points,sentences,line_breaking}.cpp \
  "$root"/subtitles/utf8.cpp -o "$out/layout_fuzz"

for target in reader tags reply layout; do
  corpus="$out/corpus-$target"
  mkdir -p "$corpus"
  if [ "$target" = reply ]; then
    cp "$root"/fuzz/seeds/reply/* "$corpus"/
  else
    cp "$root"/fuzz/seeds/*.srt "$corpus"/
    if [ -d "$root/../shared/corpus/srt" ]; then
      find "$root/../shared/corpus/srt" -type f -name '*.srt' -exec cp -t "$corpus" {} + 2>/dev/null || true
    fi
  fi
  echo "fuzzing $target for ${seconds}s" >&2
  log="$out/$target.log"
  if ! (cd "$out" && "./${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
          "$corpus" >"$log" 2>&1); then
    tail -n 40 "$log" >&2
    echo "fuzz target $target failed; the crashing input is in $out" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added)' "$log" >&2 || true
done
