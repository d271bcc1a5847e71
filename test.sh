#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/setup.sh" apertium apertium-eng-spa python3 ||
  echo "Apertium ne peut pas être installé ici : le test avec le vrai moteur de traduction sera sauté." >&2
"$root/scripts/setup.sh" haproxy ||
  echo "HAProxy ne peut pas être installé ici : la vérification de doc/haproxy.cfg sera sautée." >&2
# The build that the tests run: the program optimised as users build it, with line tables
# only (-g1: no test reads its debug information, and full -g made a quarter of the build's
# time); the test programs, most of what is compiled and little of what runs, unoptimised.
# Half the build time of -O2 -g everywhere, for tests that take as long.
"$root/scripts/build.sh" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DSRT_INBOX_TEST_FLAGS="-O0 -g1" \
  -DSRT_INBOX_UNITY_TESTS=ON
cd "${BUILD_DIR:-$root/build}"
# Most tests wait (on the binary's quiet time, on a server, on a signal) far more than
# they compute: eight at once keep even two processors busy.
jobs=$(nproc)
((jobs >= 8)) || jobs=8
ctest --output-on-failure -j "$jobs" "$@"
