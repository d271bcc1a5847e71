#!/usr/bin/env bash
# Builds and runs the tests again under AddressSanitizer with UndefinedBehaviorSanitizer
# (every test), then under ThreadSanitizer (the end-to-end groups and the unit tests of
# the watcher and of the requests, as doc/TESTING.md lists).
# Build folders: build-asan/ and build-tsan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build() {  # folder, sanitizers
  cmake -S "$root" -B "$root/$1" -DCMAKE_BUILD_TYPE=Debug -DSRT_INBOX_SANITIZE="$2" >/dev/null
  cmake --build "$root/$1" -j "$(nproc)" >&2
}

# Both halves run whatever the first gives, so that a failure of one hides nothing of the other.
failed=0
build build-asan address,undefined
(cd "$root/build-asan" && \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$(nproc)") || failed=1

build build-tsan thread
# A forced stop ends the process without joining its threads, on purpose.
(cd "$root/build-tsan" && \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$root/scripts/tsan.supp" \
  ctest --output-on-failure -j "$(nproc)" -R 'Inbox|Burst|SlowServer|Faults|Translator|Limits|Strict|WatcherRules|Tree|LostFolder|Memory') ||
  failed=1
exit "$failed"
