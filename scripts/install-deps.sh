#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks for building and testing.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgdal-dev dpkg-dev file gzip "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
