#!/usr/bin/env bash
# What watching a library tree costs with --recursive, and one walk of --rescan, on
# the local disk under FOLDER (/tmp by default): builds tree_bench (Release, in
# build-bench/) and runs it. Needs about 21,000 inotify watches free.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" libbenchmark-dev
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DSRT_INBOX_BENCH=ON >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)" --target tree_bench >&2
"$root/build-bench/bench/tree_bench" "${1:-/tmp}"
