#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy (functions of at most 60 lines and of
# cognitive complexity at most 25, no three adjacent parameters that a caller could
# swap, the bugprone-* and performance-* checks) over the program's own .cpp files,
# with the compile commands of a build folder (configured here if missing).
# Fails on any finding. Usage: scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
"$root/scripts/setup.sh" clang-tidy
cd "$root"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
files=$(git ls-files 'utf8/*.cpp' 'markup/*.cpp' 'subtitles/*.cpp' 'platform/*.cpp' 'encoding/*.cpp' 'layout/*.cpp' 'server/*.cpp' 'memory/*.cpp' 'naming/*.cpp' 'translation/*.cpp' 'app/*.cpp')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Two at a time: the machine is shared.
if ! printf '%s\n' $files | xargs -P 2 -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1; then
  grep -E 'error:|warning:' "$log" >&2 || cat "$log" >&2
  echo "tidy: findings above" >&2
  exit 1
fi
echo "tidy: no finding in $(printf '%s\n' $files | wc -l) files" >&2
