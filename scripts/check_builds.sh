#!/usr/bin/env bash
# Builds the programs as users and distributions build them, without
# -Werror: in Release with clang, and in Release with g++ as the Debian
# package (make package). Either fails on any warning, since this is the
# project's own CI. The package is then unpacked into a scratch root, its
# service, account and manual pages listed, and the unit verified by
# systemd-analyze where it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=$(mktemp)
root=$(mktemp -d)
trap 'rm -rf "$log" "$root"' EXIT

without_warnings() {  # the build's output, failing on a warning
    if grep -E "warning:" "$log"; then
        echo "check_builds: $1 warns (above)" >&2
        exit 1
    fi
}

if command -v clang++ >/dev/null; then
    cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DTG_TESTS=OFF >/dev/null
    cmake --build build-clang -j "$jobs" >"$log" 2>&1 || { cat "$log"; exit 1; }
    without_warnings "the clang build"
    echo "check_builds: clang Release builds without warnings"
else
    echo "check_builds: clang++ is missing; the clang build is skipped" >&2
fi

make package >"$log" 2>&1 || { cat "$log"; exit 1; }
without_warnings "the package's build"
deb=$(ls build-package/package/*.deb)
echo "check_builds: $deb"
dpkg-deb -x "$deb" "$root"
for control in postinst prerm postrm; do
    dpkg-deb --info "$deb" "$control" >/dev/null || { echo "check_builds: no $control in the package" >&2; exit 1; }
done
wanted=(usr/bin/tgprint usr/bin/escpa usr/lib/systemd/system/tgprint.service usr/lib/sysusers.d/tgprint.conf
        usr/share/man/man1/tagwell-tools.1 usr/share/man/man1/tagwell-drivers.1 usr/share/man/man1/tgprint.1)
for file in "${wanted[@]}"; do
    [ -f "$root/$file" ] || { echo "check_builds: $file is not in the package" >&2; exit 1; }
    echo "  /$file"
done
if command -v systemd-analyze >/dev/null; then
    # The unit as installed, its program in the scratch root; systemd-analyze
    # only warns of what it cannot use, so any word from it fails the check.
    mkdir "$root/verify"
    sed "s|ExecStart=/|ExecStart=$root/|" "$root/usr/lib/systemd/system/tgprint.service" >"$root/verify/tgprint.service"
    said=$(systemd-analyze verify --man=no "$root/verify/tgprint.service" 2>&1) || true
    if [ -n "$said" ]; then
        echo "$said" >&2
        echo "check_builds: systemd-analyze verify finds fault with tgprint.service" >&2
        exit 1
    fi
    echo "check_builds: systemd-analyze verify accepts tgprint.service"
else
    echo "check_builds: systemd-analyze is missing; the unit is not verified" >&2
fi
