#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run the demo. Idempotent, and
# quiet when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libwxgtk3.2-dev libwxgtk-webview3.2-dev
  libcurl4-openssl-dev libminizip-dev zlib1g-dev libssl-dev libunwind-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libbrotli-dev
  clang libclang-rt-dev
  libxcb1-dev xvfb xauth xdotool x11-utils openbox nginx-light imagemagick fonts-wqy-microhei zip unzip python3 curl time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
