#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; does nothing when all
# of it is present. --update refreshes the package lists and installs anyway.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config libgtest-dev
  libdcmtk-dev dcmtk
  libopenjp2-7-dev libopenjp2-tools libgdcm-tools libcharls-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev zlib1g-dev
  pxlib-dev libjpeg-dev
  libx11-dev libxtst-dev libxres-dev libxi-dev xvfb xdotool x11-xkb-utils x11-xserver-utils xkb-data
  valgrind strace
  python3 python3-pydicom python3-gi gir1.2-gtk-3.0 python3-pyqt5 chromium openbox openjdk-17-jdk python3-tk
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ "${1:-}" = "--update" ] || [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

if [ ! -f node_modules/node-addon-api/package.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --ignore-scripts
fi
