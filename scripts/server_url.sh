#!/usr/bin/env bash
# Waits (10 s at most) until a local translation server started with --port 0
# announces its address in LOG, and prints it; fails with the log otherwise.
#   scripts/server_url.sh LOG
set -euo pipefail
for _ in $(seq 100); do
  url=$(grep -o 'http://[^ ]*/translate' "$1" || true)
  if [ -n "$url" ]; then
    echo "$url"
    exit 0
  fi
  sleep 0.1
done
echo "Le serveur de traduction local n'a pas démarré :" >&2
cat "$1" >&2
exit 1
