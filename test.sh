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
ctest --output-on-failure -j "$(nproc)" "$@"
