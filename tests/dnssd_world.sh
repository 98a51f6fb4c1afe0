#!/bin/sh
# A world of its own for DNS-SD: run inside new mount, PID and network
# namespaces (unshare --mount --pid --fork --mount-proc --net), it starts a
# system bus and an Avahi daemon on a private /run and a network cable of
# its own, a tgprint server, adds a printer while the server runs, and
# prints what a desktop's browser finds of it, then restarts the Avahi
# daemon and prints what a browser finds again ("again _print: ...").
# Everything it starts ends with it. Usage: dnssd_world.sh TGPRINT FOLDER
set -e
tgprint=$1 folder=$2
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon "$folder/out"
ip link set lo up
ip link add tgdns0 type veth peer name tgdns1
ip addr add 169.254.77.1/24 dev tgdns0
ip link set tgdns1 up
ip link set tgdns0 multicast on up
dbus-daemon --system --fork
printf '[server]\nallow-interfaces=tgdns0\nuse-ipv6=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' > "$folder/avahi.conf"
start_avahi() {
  avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$folder/avahi.conf" >> "$folder/avahi.log" 2>&1 &
  avahi=$!
  for _ in $(seq 50); do avahi-daemon --check 2>/dev/null && break; sleep 0.1; done
}
start_avahi
"$tgprint" server -o listen='*' -o port=8631 -o spool-directory="$folder/spool" -o state-file="$folder/state" \
  -o log-file="$folder/tgprint.log" -o output-directory="$folder/out" 2>/dev/null &
for _ in $(seq 50); do "$tgprint" drivers >/dev/null && [ -S /run/tgprint/tgprint.sock ] && break; sleep 0.1; done
: > "$folder/out/labels.prn"
"$tgprint" add -d labels -m escpc -v "file://$folder/out/labels.prn"
for subtype in _print _universal; do
  ippfind -T 5 "_ipp._tcp,$subtype" | sed "s/^/$subtype: /"
done
ippfind -T 5 "_ipp._tcp,_print" --exec echo "pdl: {txt_pdl}" \;
kill "$avahi"
wait "$avahi" || true
start_avahi
for _ in $(seq 10); do
  found=$(ippfind -T 2 "_ipp._tcp,_print" || true)
  [ -n "$found" ] && break
done
echo "$found" | sed "s/^/again _print: /"
