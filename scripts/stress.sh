#!/usr/bin/env bash
# Runs the tests most exposed to timing (the watcher, arrivals, stop signals,
# faults) many times at once on few CPUs, and counts passes and failures per
# test. Not run by CI: a soak for races that a single run rarely shows.
#
#   scripts/stress.sh [BUILD_DIR]
#
# RUNS (200) runs of each test, COPIES (6) at a time, pinned to CPUS (0,1) with
# taskset; each run is bounded by RUN_TIMEOUT seconds (180), and no new run
# starts after TIME_LIMIT seconds (3600): those left are counted as not run.
# TESTS replaces the default list: "binary:gtest filter" entries, space-separated.
# The output of each failed run is kept under $BUILD_DIR/stress/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)
runs=${RUNS:-200}
copies=${COPIES:-6}
cpus=${CPUS:-0,1}
run_timeout=${RUN_TIMEOUT:-180}
time_limit=${TIME_LIMIT:-3600}
default_tests="platform_test:WatcherRules.* e2e_test:LostFolder.*:SlowServer.*:Faults.*:Burst.*
e2e_test:Inbox.WaitsForASlowWriterToClose:Inbox.TakesFilesRenamedOrMovedInAtOnce:Inbox.TakesAHardLinkAfterTwoSecondsOfQuiet
e2e_test:Inbox.RefusesWhatIsNotARegularFileAndGoesOn:Inbox.AFileReplacedDuringItsJobIsTranslatedAgain
e2e_test:Inbox.AnInterruptWhileIdleEndsAtOnce:Inbox.AStandardOutputThatIsGoneStopsNothing
e2e_test:Inbox.AFileIsTakenOnlyOnceItsLastWriterClosesIt:Inbox.SettleWaitsForAFileWrittenInSeveralOpens
e2e_test:Inbox.AfterAnOverflowEveryNewFileIsTranslatedAndTheOldOnesAreLeftAlone"
tests=${TESTS:-$default_tests}

work="$build/stress"
rm -rf "$work"
mkdir -p "$work/failed"
jobs="$work/jobs"
: >"$jobs"
# One line per run: the binary and one test's full name.
for entry in $tests; do
  binary="$build/tests/${entry%%:*}"
  filter="${entry#*:}"
  names=$("$binary" --gtest_list_tests --gtest_filter="$filter" |
    awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
  [ -n "$names" ] || { echo "aucun test pour $entry" >&2; exit 2; }
  for name in $names; do
    for ((i = 1; i <= runs; i++)); do echo "$binary $name"; done
  done
done >>"$jobs"
total=$(wc -l <"$jobs")
echo "$total exécutions, $copies à la fois sur les processeurs $cpus" >&2

deadline=$(($(date +%s) + time_limit))
export work deadline run_timeout
one_run() {
  local binary=$1 name=$2
  if [ "$(date +%s)" -ge "$deadline" ]; then
    echo "skip $name" >>"$work/results"
    return 0
  fi
  local log
  log=$(mktemp "$work/failed/$name.XXXXXX")
  if timeout -s KILL "$run_timeout" "$binary" --gtest_filter="$name" >"$log" 2>&1; then
    echo "pass $name" >>"$work/results"
    rm -f "$log"
  else
    echo "fail $name" >>"$work/results"
  fi
}
export -f one_run
start=$(date +%s)
# Shuffled, so that each test runs beside all the others.
shuf "$jobs" | taskset -c "$cpus" xargs -P "$copies" -L 1 bash -c 'one_run "$@"' _
echo "durée : $(($(date +%s) - start)) s" >&2

awk '{ count[$2, $1]++; seen[$2] = 1 }
     END {
       printf "%-90s %6s %6s %9s\n", "test", "réussi", "échoué", "non lancé"
       n = asorti(seen, names)
       for (i = 1; i <= n; i++) {
         t = names[i]
         printf "%-90s %6d %6d %9d\n", t, count[t, "pass"], count[t, "fail"], count[t, "skip"]
         fails += count[t, "fail"]; skips += count[t, "skip"]
       }
       exit (fails > 0 || skips > 0) ? 1 : 0
     }' "$work/results"
