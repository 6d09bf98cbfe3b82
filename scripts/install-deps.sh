#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need. Run as root.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libpugixml-dev
  firebird-dev libfbclient2
  qt6-base-dev fonts-dejavu-core xvfb xauth
  # The acceptance run (scripts/acceptance.sh): X input, a window manager, screenshots, window lookups.
  xdotool openbox imagemagick x11-utils
)
# The Firebird 3 server and its client for the server tests; scripts/fb3-server.sh runs a private
# instance of it, the system's own instance is never started.
firebird_packages=(firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev)
missing=()
for p in "${packages[@]}" "${firebird_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

made_policy=0
remove_policy() {
  if ((made_policy)); then
    rm -f /usr/sbin/policy-rc.d
  fi
}
trap remove_policy EXIT
for p in "${missing[@]}"; do
  if [[ "$p" == firebird3.0-server ]]; then
    # The package asks for the system instance's SYSDBA password: answer it beforehand with a
    # throwaway random value, since that instance is never used.
    throwaway=$(random_password)
    echo "firebird3.0-server shared/firebird/sysdba_password/first_install password ${throwaway:0:20}" |
      debconf-set-selections
    unset throwaway
    # Keep the package's start-up from launching the system server, unless the machine already
    # has its own policy.
    if [[ ! -e /usr/sbin/policy-rc.d ]]; then
      printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
      chmod 755 /usr/sbin/policy-rc.d
      made_policy=1
    fi
  fi
done
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
