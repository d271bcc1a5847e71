#!/usr/bin/env bash
# Configures and builds srt-inbox in build/ (or $BUILD_DIR): the targets named, or everything.
# CMake options (-DNAME=VALUE) given before the targets are passed on to the configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# A folder configured before keeps its build type (a sanitizer build that run.sh is
# asked to use, under its tests, is not turned into another), unless BUILD_TYPE says.
type=()
if [ -n "${BUILD_TYPE:-}" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  type=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
fi
# shellcheck source=scripts/ccache.sh
. "$root/scripts/ccache.sh"
options=()
while [ $# -gt 0 ] && [[ $1 == -D* ]]; do
  options+=("$1")
  shift
done
cmake -S "$root" -B "$build" "${type[@]}" "${ccache_launcher[@]}" "${options[@]}" >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}" >&2
