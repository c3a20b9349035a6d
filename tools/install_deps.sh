#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (run as root).
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config git clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine xvfb xauth
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libicu-dev openssl ca-certificates curl nginx apache2 lighttpd lighttpd-mod-openssl nlohmann-json3-dev
  libstb-dev libpango1.0-dev libcairo2-dev libfontconfig-dev libx11-dev libxext-dev
  fonts-dejavu-core fonts-liberation2 xcompmgr x11-apps imagemagick time bc
  x11-utils xdotool x11-xserver-utils openbox libxrandr-dev libxinerama-dev python3
  python3-fusepy trafficserver tinyproxy
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ "${FNH_APT_UPDATED:-}" != 1 ]; then apt-get update -q; fi
# Debian starts a server's daemon when its package is installed: nginx, apache2 and lighttpd
# would all claim port 80, and a daemon that cannot start fails its package's install. The
# tests start their own servers on private ports, so no daemon is started here.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod +x "$policy"
  trap 'rm -f "$policy"' EXIT
fi
apt-get install -y -q "${missing[@]}"
