#!/usr/bin/env bash
# Checks that every C++ file of the project follows .clang-format (clang-format -i fixes them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" clang-format
cd "$root"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
echo "format: every C++ file follows .clang-format" >&2
