#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/setup.sh" apertium apertium-eng-spa python3 ||
  echo "Apertium ne peut pas être installé ici : le test avec le vrai moteur de traduction sera sauté." >&2
"$root/scripts/setup.sh" haproxy ||
  echo "HAProxy ne peut pas être installé ici : la vérification de doc/haproxy.cfg sera sautée." >&2
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
# Most tests wait (on the binary's quiet time, on a server, on a signal) far more than
# they compute: eight at once keep even two processors busy.
jobs=$(nproc)
((jobs >= 8)) || jobs=8
ctest --output-on-failure -j "$jobs" "$@"
