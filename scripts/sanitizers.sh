#!/usr/bin/env bash
# Builds and runs the tests again under AddressSanitizer with UndefinedBehaviorSanitizer
# (every test that runs the program's code), then under ThreadSanitizer (the end-to-end groups and the unit tests of
# the watcher and of the requests, as doc/TESTING.md lists).
# Build folders: build-asan/ and build-tsan/, both made with clang and with the test
# programs compiled in groups of files (tests/CMakeLists.txt). The ASan build has the
# coverage that libFuzzer needs and the fuzz targets: scripts/fuzz.sh runs them from
# there (BUILD_FUZZ=build-asan) instead of building the libraries a fourth time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" clang libclang-rt-14-dev
# shellcheck source=scripts/ccache.sh
. "$root/scripts/ccache.sh"

configure() {  # folder, options...
  local folder=$1
  shift
  cmake -S "$root" -B "$root/$folder" -DCMAKE_BUILD_TYPE=Debug -DSRT_INBOX_UNITY_TESTS=ON "${ccache_launcher[@]}" "$@" >/dev/null
}

# Tests that run none of the program's code: the Python demo server alone, the build's
# include rules, the install and the options of the docs. The plain build runs them.
not_sanitized='^(ApertiumServer|Layers\.|Install\.|OptionDocs)'

# The tests that run under ThreadSanitizer, and the programs that hold them (only those
# are built there: a test program whose tests the pattern names goes in the list).
tsan_tests='Inbox|Burst|SlowServer|Faults|Translator|Limits|Strict|WatcherRules|Tree|LostFolder|Memory'
tsan_programs=(srt-inbox e2e_test platform_test translation_test memory_test app_test support_test)

# The sanitizers make the tests compute far more than the plain build's, which mostly
# wait: a few more tests than processors at once keep them busy.
at_least() {  # jobs: this many, or one per processor when more
  local n
  n=$(nproc)
  echo $((n >= $1 ? n : $1))
}

# Both halves run whatever the first gives, so that a failure of one hides nothing of the other.
failed=0
# Line tables only: the sanitizers' reports still name every file and line. The program
# at -O1, as the fuzz targets want it; the test programs, most of the build and little of
# the run, unoptimised: the build takes less than 60 % of what -O1 -g everywhere takes.
configure build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DSRT_INBOX_TEST_FLAGS=-O0 -DSRT_INBOX_FUZZ=ON \
  -DSRT_INBOX_SANITIZE=fuzzer-no-link,address,undefined
cmake --build "$root/build-asan" -j "$(nproc)" >&2
(cd "$root/build-asan" && \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$(at_least 6)" -E "$not_sanitized") || failed=1

# With clang too, whose ThreadSanitizer is the same as gcc's and which compiles these
# programs in 60 % of gcc's time; line tables only, for the reports' files and lines.
configure build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
  -DSRT_INBOX_SANITIZE=thread
cmake --build "$root/build-tsan" -j "$(nproc)" --target "${tsan_programs[@]}" >&2
# A forced stop ends the process without joining its threads, on purpose.
(cd "$root/build-tsan" && \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$root/scripts/tsan.supp" \
  ctest --output-on-failure -j "$(at_least 4)" -R "$tsan_tests") ||
  failed=1
exit "$failed"
