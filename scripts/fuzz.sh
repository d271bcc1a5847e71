#!/usr/bin/env bash
# Builds the libFuzzer targets through CMake with clang (fuzz/CMakeLists.txt, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (60 by
# default), or with FUZZ_SEED for a fixed number of inputs from that seed (as CI does): the readers and tag removal from the real subtitle files beside the checkout
# and a few seeds of our own (fuzz/seeds/, fuzz/seeds/vtt/, fuzz/seeds/ass/), the reply
# handling from hostile replies (fuzz/seeds/reply/); the decoding of a file's bytes from
# fuzz/seeds/decode/ (the first byte of each input chooses the encoding asked and the
# language) and the real SubRip files; the cut of a text to a server's limit
# from the SubRip seeds too.
# Build folder: build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" clang libclang-rt-14-dev libicu-dev
seconds=${FUZZ_SECONDS:-60}
out="$root/build-fuzz"
mkdir -p "$out"
cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DBUILD_TESTING=OFF \
  -DSRT_INBOX_FUZZ=ON -DSRT_INBOX_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
targets=(reader vtt ass tags reply layout limit decode)
# Inputs per target with FUZZ_SEED: about a minute each under the sanitizers on two cores.
declare -A runs=([reader]=6000 [vtt]=8000 [ass]=6000 [tags]=6000 [reply]=400000 [layout]=20000 [limit]=40000 [decode]=6000)
cmake --build "$out" -j "$(nproc)" --target "${targets[@]/%/_fuzz}" >&2

for target in "${targets[@]}"; do
  corpus="$out/corpus-$target"
  mkdir -p "$corpus"
  if [ "$target" = reply ]; then
    cp "$root"/fuzz/seeds/reply/* "$corpus"/
  elif [ "$target" = decode ]; then
    cp "$root"/fuzz/seeds/decode/* "$corpus"/
    if [ -d "$root/../shared/corpus/srt" ]; then
      find "$root/../shared/corpus/srt" -type f -name '*.srt' -size -64k -exec cp -t "$corpus" {} + 2>/dev/null || true
    fi
  elif [ "$target" = ass ]; then
    cp "$root"/fuzz/seeds/ass/* "$corpus"/
    if [ -d "$root/../shared/corpus/ass" ]; then
      find "$root/../shared/corpus/ass" -type f -size -64k \( -name '*.ass' -o -name '*.ssa' \) \
        -exec cp -t "$corpus" {} + 2>/dev/null || true
    fi
  elif [ "$target" = vtt ]; then
    cp "$root"/fuzz/seeds/vtt/* "$corpus"/
    if [ -d "$root/../shared/corpus/vtt" ]; then
      find "$root/../shared/corpus/vtt" -type f \( -name '*.vtt' -o -name '*.webvtt' \) -exec cp -t "$corpus" {} + 2>/dev/null || true
    fi
  else
    cp "$root"/fuzz/seeds/*.srt "$corpus"/
    if [ -d "$root/../shared/corpus/srt" ]; then
      find "$root/../shared/corpus/srt" -type f -name '*.srt' -exec cp -t "$corpus" {} + 2>/dev/null || true
    fi
  fi
  # With FUZZ_SEED (CI sets it), each target makes a fixed number of inputs from that
  # seed, whatever the machine's speed: a run that passes here passes there, and a
  # submission never fails on what the fuzzer happened to meet this time. Without it,
  # each target runs FUZZ_SECONDS from a seed of the clock, to look further.
  budget=(-max_total_time="$seconds")
  if [ -n "${FUZZ_SEED:-}" ]; then
    budget=(-seed="$FUZZ_SEED" -runs="${runs[$target]}")
    echo "fuzzing $target for ${runs[$target]} inputs from seed $FUZZ_SEED" >&2
  else
    echo "fuzzing $target for ${seconds}s" >&2
  fi
  log="$out/$target.log"
  if ! (cd "$out" && "./fuzz/${target}_fuzz" "${budget[@]}" -max_len=65536 -print_final_stats=1 \
          "$corpus" >"$log" 2>&1); then
    tail -n 40 "$log" >&2
    echo "fuzz target $target failed; the crashing input is in $out" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added)' "$log" >&2 || true
done
