#!/usr/bin/env bash
# Builds the libFuzzer targets through CMake with clang (fuzz/CMakeLists.txt, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each over its kept corpus,
# fuzz/seeds/<target>/: seeds of our own (each named after what it once broke) and the
# inputs that a merge kept because they reach code that no other input reaches.
#
#   FUZZ_SEED=1 scripts/fuzz.sh   as CI does: each target makes a fixed number of inputs
#                                 from that seed, after the whole kept corpus, whatever
#                                 the machine's speed, so that a run does not depend on
#                                 it (the inputs made still vary a little from run to run:
#                                 the targets' coverage is not wholly deterministic);
#   scripts/fuzz.sh               FUZZ_SECONDS (60) each from a seed of the clock, to look
#                                 further, the real subtitle files beside the checkout
#                                 (../shared/corpus/) added to the SubRip, WebVTT and
#                                 ASS targets' corpora;
#   FUZZ_MERGE=1 scripts/fuzz.sh  FUZZ_SECONDS each from the kept corpus alone, then merges
#                                 what each run found into fuzz/seeds/<target>/ (libFuzzer's
#                                 -merge=1): the kept corpus holds only inputs of our own or
#                                 made from them, never the real files or pieces of them,
#                                 which are test fixtures only.
# FUZZ_TARGETS="reader vtt" runs some targets only. Build folder: BUILD_FUZZ, else
# build-asan/ once scripts/sanitizers.sh has built it (with clang, the same sanitizers and
# libFuzzer's coverage: only the targets are then built), else build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" clang libclang-rt-14-dev libicu-dev ccache
seconds=${FUZZ_SECONDS:-60}
fuzz_ready() {  # folder: configured with the fuzz targets
  grep -q '^SRT_INBOX_FUZZ:BOOL=ON' "$1/CMakeCache.txt" 2>/dev/null
}
out=${BUILD_FUZZ:-$root/build-fuzz}
if [ -z "${BUILD_FUZZ:-}" ] && fuzz_ready "$root/build-asan"; then
  out=$root/build-asan
fi

# target, the inputs it makes with FUZZ_SEED beyond its kept corpus, and the real files
# added by hand (srt, vtt, ass or -).
table="
reader  20000   srt
vtt     30000   vtt
ass     5000    ass
tags    5000    srt
reply   150000  -
layout  6000    srt
limit   12000   srt
decode  6000    srt
"
declare -A runs=() real=()
all=()
while read -r target count kind; do
  [ -n "$target" ] || continue
  all+=("$target")
  runs[$target]=$count
  real[$target]=$kind
done <<<"$table"
read -r -a targets <<<"${FUZZ_TARGETS:-${all[*]}}"

# shellcheck source=scripts/ccache.sh
. "$root/scripts/ccache.sh"
mkdir -p "$out"
if ! fuzz_ready "$out"; then
  cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DBUILD_TESTING=OFF -DSRT_INBOX_FUZZ=ON -DSRT_INBOX_SANITIZE=fuzzer-no-link,address,undefined \
    "${ccache_launcher[@]}" >/dev/null
fi
echo "fuzz targets built in $out" >&2
cmake --build "$out" -j "$(nproc)" --target "${targets[@]/%/_fuzz}" >&2

# The real files of a format beside the checkout, into a folder (by hand only).
add_real_files() {  # kind, folder
  local shared="$root/../shared/corpus/$1"
  [ "$1" != - ] && [ -d "$shared" ] || return 0
  case $1 in
    srt) find "$shared" -type f -size -64k -name '*.srt' -exec cp -t "$2" {} + ;;
    vtt) find "$shared" -type f -size -64k \( -name '*.vtt' -o -name '*.webvtt' \) -exec cp -t "$2" {} + ;;
    ass) find "$shared" -type f -size -64k \( -name '*.ass' -o -name '*.ssa' \) -exec cp -t "$2" {} + ;;
  esac 2>/dev/null || true
}

# Keeps in fuzz/seeds/<target>/ the named seeds, and of all else (the inputs merged
# before and those the run found) what reaches code that they do not.
merge_into_seeds() {  # target, folder of the run's new inputs
  local kept="$root/fuzz/seeds/$1" merged="$out/merged-$1" previous="$out/previous-$1"
  rm -rf "$merged" "$previous"
  mkdir -p "$kept" "$merged" "$previous"
  find "$kept" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec mv -t "$previous" {} +
  cp -a "$kept"/. "$merged"/
  (cd "$out" && "./fuzz/${1}_fuzz" -merge=1 -max_len=65536 "$merged" "$previous" "$2" >"$out/$1-merge.log" 2>&1) || {
    tail -n 20 "$out/$1-merge.log" >&2
    mv "$previous"/* "$kept"/ 2>/dev/null || true
    echo "merge of $1 failed" >&2
    return 1
  }
  find "$merged" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec cp -t "$kept" {} +
  echo "fuzz/seeds/$1: $(find "$kept" -type f | wc -l) inputs" >&2
}

# One target: its inputs, then its run; its status in $out/<target>.status.
run_target() {  # target
  local target=$1 found="$out/found-$1" log="$out/$1.log" budget corpora kept
  # The fuzzer writes what it finds into the first folder: a scratch one, never the kept corpus.
  rm -rf "$found"
  mkdir -p "$found"
  corpora=("$found")
  if [ -n "${FUZZ_SEED:-}" ]; then
    # The kept inputs in the order of their names, not in the order that this file
    # system lists a folder, so that the machine changes nothing of where the run
    # starts. libFuzzer counts them, as it runs them first, among its runs.
    find "$root/fuzz/seeds/$target" -type f 2>/dev/null | LC_ALL=C sort | paste -sd, >"$out/seeds-$target"
    kept=$(find "$root/fuzz/seeds/$target" -type f 2>/dev/null | wc -l)
    budget=(-seed="$FUZZ_SEED" -runs=$((kept + runs[$target])))
    [ "$kept" -eq 0 ] || budget+=(-seed_inputs=@"$out/seeds-$target")
  else
    budget=(-max_total_time="$seconds")
    [ -d "$root/fuzz/seeds/$target" ] && corpora+=("$root/fuzz/seeds/$target")
    rm -rf "$out/real-$target"
    mkdir -p "$out/real-$target"
    [ -n "${FUZZ_MERGE:-}" ] || add_real_files "${real[$target]}" "$out/real-$target"
    corpora+=("$out/real-$target")
  fi
  if (cd "$out" && "./fuzz/${target}_fuzz" "${budget[@]}" -max_len=65536 -print_final_stats=1 \
        "${corpora[@]}" >"$log" 2>&1); then
    echo 0 >"$out/$target.status"
  else
    echo 1 >"$out/$target.status"
  fi
}

# The targets run side by side, one per processor: each one's inputs depend only on its
# seed and its corpus, never on the others.
if [ -n "${FUZZ_SEED:-}" ]; then
  echo "fuzzing ${targets[*]}, each for a fixed number of inputs (beyond its kept corpus) from seed $FUZZ_SEED" >&2
else
  echo "fuzzing ${targets[*]}, each for ${seconds}s" >&2
fi
for target in "${targets[@]}"; do
  rm -f "$out/$target.status"
  while (($(jobs -rp | wc -l) >= $(nproc))); do
    wait -n || true
  done
  run_target "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$out/$target.status" 2>/dev/null)" != 0 ]; then
    tail -n 40 "$out/$target.log" >&2
    echo "fuzz target $target failed; the crashing input is in $out" >&2
    failed=1
    continue
  fi
  echo "$target: $(grep -E '^stat::(number_of_executed_units|new_units_added)' "$out/$target.log" | tr -s ' ' | tr '\n' ' ')" >&2
  if [ -n "${FUZZ_MERGE:-}" ] && [ -z "${FUZZ_SEED:-}" ]; then
    merge_into_seeds "$target" "$out/found-$target" || failed=1
  fi
done
exit "$failed"
