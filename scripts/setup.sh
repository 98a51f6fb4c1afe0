#!/usr/bin/env bash
# Installs from Debian's packages what is missing for a kind of work:
#   setup.sh        building the programs and running the demo
#   setup.sh test   the tests too: a private print server, IPP tools, netpbm
#   setup.sh fuzz   clang and its libFuzzer
#   setup.sh package  dpkg-dev, whose dpkg-shlibdeps names the package's dependencies
set -euo pipefail

# GdkPixbuf reads pictures; librsvg2-common and webp-pixbuf-loader teach it SVG and WebP.
# tgview finds its fonts through fontconfig: DejaVu, and Nimbus Mono PS for what printers print.
build=(cmake g++ make pkg-config libgtest-dev python3 libpng-dev libfreetype-dev libfontconfig-dev zlib1g-dev
       fonts-dejavu-core fonts-urw-base35 libgdk-pixbuf-2.0-dev librsvg2-common webp-pixbuf-loader libpappl-dev libcrypt-dev)
# cups for its socket backend, which the printing test sends to, and for a
# queue made the standard way, whose filters (cups-filters, Ghostscript) turn
# PDF and text into raster for tgprint.
# An Avahi daemon and a system bus, started privately by the DNS-SD test;
# Chromium, driven by playwright-core from npm, for the web page's test.
test=(netpbm groff-base strace curl iproute2 cups cups-client cups-ipp-utils cups-filters ghostscript avahi-daemon dbus-daemon chromium)
# The builds' check (scripts/check_builds.sh): clang, the Debian package, and
# systemd's systemd-analyze for the service's unit.
test+=(clang dpkg-dev systemd)
fuzz=(clang libclang-rt-dev)
package=(dpkg-dev)

packages=("${build[@]}")
case "${1:-}" in
  test) packages+=("${test[@]}") ;;
  fuzz) packages+=("${fuzz[@]}") ;;
  package) packages+=("${package[@]}") ;;
esac

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "This is not a Debian-like system: install the packages that provide" >&2
  echo "  ${packages[*]}" >&2
  echo "by their names here, then build with" >&2
  echo "  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build" >&2
  exit 1
fi
# playwright-core for the browser test, at the version its lock file names,
# with the machine's Node.js.
browser_test_modules() {
  local folder
  folder="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
  [ "${1:-}" = test ] && [ ! -d "$folder/node_modules/playwright-core" ] || return 0
  if command -v npm >/dev/null; then
    npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error
  else
    echo "npm is missing: the browser test will be skipped" >&2
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  browser_test_modules "${1:-}"
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root (sudo make ...), or install these packages first: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
browser_test_modules "${1:-}"
