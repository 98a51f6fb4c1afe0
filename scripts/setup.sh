#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, from Debian's
# packages, when any of it is missing.
set -euo pipefail

packages=(cmake g++ make libgtest-dev time strace python3 libpng-dev libfreetype-dev zlib1g-dev fonts-dejavu-core netpbm libnetpbm-dev groff-base cups cups-client cups-ipp-utils libpappl-dev pkg-config curl)
# "setup.sh fuzz": clang and its libFuzzer as well.
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root, or install these packages first: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
