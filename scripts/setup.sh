#!/usr/bin/env bash
# Installs the Debian packages that building and testing srt-inbox need, when missing,
# and any further packages named on the command line.
set -euo pipefail

packages=(g++ cmake make pkg-config ca-certificates libcurl4-openssl-dev nlohmann-json3-dev
          libgtest-dev libcpp-httplib-dev libuchardet-dev libicu-dev libsqlite3-dev libsystemd-dev openssl ccache "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installation des paquets : ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
