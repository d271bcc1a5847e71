#!/usr/bin/env bash
# Sets up, builds and starts srt-inbox.
#   ./run.sh OPTIONS...   runs it with your options, against your own LibreTrad server;
#   ./run.sh              a demo: a local Apertium server, inbox/ -> outbox/, English to Spanish,
#                         sentences over several cues sent whole, lines of 42 characters at most,
#                         formatting (italics, speaker lines...) kept.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$root/build}

if [ $# -gt 0 ]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" srt-inbox
  exec "$build/srt-inbox" "$@"
fi

"$root/scripts/setup.sh" apertium apertium-eng-spa python3
"$root/scripts/build.sh" srt-inbox
mkdir -p "$root/inbox" "$root/outbox"
log=$(mktemp)
# Its own session: the Ctrl-C meant for srt-inbox must not stop the server under a job.
setsid python3 "$root/tools/apertium_server.py" --port 0 --preload en:es >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT
url=$("$root/scripts/server_url.sh" "$log")
cat <<TXT
srt-inbox, démonstration : traduction de l'anglais vers l'espagnol par Apertium ($url).
Déposez un fichier .srt anglais dans $root/inbox/
et retrouvez sa traduction dans $root/outbox/. Ctrl-C pour arrêter.
TXT
"$build/srt-inbox" --watch_folder "$root/inbox" --output_folder "$root/outbox" \
  --libretrad_api_url "$url" --source_lang en --target_lang es --parallel_requests 2 \
  --sentences --max_line_length 42 --keep_formatting
