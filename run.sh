#!/usr/bin/env bash
# Sets up, builds and starts srt-inbox.
#   ./run.sh OPTIONS...   runs it with your options, against your own LibreTrad server, as soon
#                         as they name a server or a folder (--watch_folder, --output_folder,
#                         --libretrad_api_url, --source_lang, --target_lang), or ask for --help;
#   ./run.sh [OPTIONS...] otherwise a demo: a local Apertium server, inbox/ -> outbox/, English
#                         to Spanish, sentences over several cues sent whole, lines of 42
#                         characters at most, formatting (italics, speaker lines...) kept, a translation memory
#                         in $XDG_STATE_HOME/srt-inbox/ (~/.local/state by default), and the
#                         options given (./run.sh --existing).
# SRT_INBOX_DEMO_DIR puts the demo's inbox/ and outbox/ elsewhere than beside this script.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$root/build}

# Does an argument name one of the five options (or start one's name: --watch), or help?
own_server() {
  local arg name option
  for arg in "$@"; do
    [[ $arg == -h ]] && return 0
    [[ $arg == --?* ]] || continue
    name=${arg#--}
    name=${name%%=*}
    [[ -n $name ]] || continue
    for option in watch_folder output_folder libretrad_api_url source_lang target_lang help; do
      [[ $option == "$name"* ]] && return 0
    done
  done
  return 1
}

if [ $# -gt 0 ] && own_server "$@"; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" srt-inbox
  exec "$build/srt-inbox" "$@"
fi

"$root/scripts/setup.sh" apertium apertium-eng-spa python3
"$root/scripts/build.sh" srt-inbox
demo=${SRT_INBOX_DEMO_DIR:-$root}
mkdir -p "$demo/inbox" "$demo/outbox"
log=$(mktemp)
# The same port from one demo to the next, unless another server holds it: the memory
# knows its answers by the server's address. The server binds it with SO_REUSEADDR, so
# the last demo's connections, in TIME-WAIT for a minute after it stops, do not hold it.
# Its own session: the Ctrl-C meant for srt-inbox must not stop the server under a job.
setsid python3 "$root/tools/apertium_server.py" --port 5077 --or-any-port --preload en:es >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT
url=$("$root/scripts/server_url.sh" "$log")
memory=${XDG_STATE_HOME:-$HOME/.local/state}/srt-inbox/memory.sqlite
cat <<TXT
srt-inbox, démonstration : traduction de l'anglais vers l'espagnol par Apertium ($url).
Déposez un fichier .srt anglais dans $demo/inbox/
et retrouvez sa traduction dans $demo/outbox/. Ctrl-C pour arrêter.
Mémoire de traduction : $memory
TXT
# The options given come last: given twice, the last one wins (--max_line_length 30).
"$build/srt-inbox" --watch_folder "$demo/inbox" --output_folder "$demo/outbox" \
  --libretrad_api_url "$url" --source_lang en --target_lang es --parallel_requests 2 \
  --sentences --max_line_length 42 --keep_formatting --memory "$memory" "$@"
