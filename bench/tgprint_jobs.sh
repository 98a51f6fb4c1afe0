#!/usr/bin/env bash
# A long-lived server: small address lists (text/csv) printed over IPP, 25
# at a time, each batch printed before the next is sent, with the default
# keep-jobs. For every 1,000 jobs: the server's memory (RSS), the seconds
# those jobs took, the jobs refused as busy (and sent again), the state
# file's size and the files in the spool folder. All of them should stay
# flat however many jobs the server has printed.
# Usage: bench/tgprint_jobs.sh BINDIR [JOBS [SERVER OPTION...]]
# (JOBS: 20000; server options as -o takes them, e.g. keep-jobs=10)
set -euo pipefail
bin=$(cd "$1" && pwd)
jobs=${2:-20000}
more=()
for option in "${@:3}"; do more+=(-o "$option"); done
work=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; wait 2>/dev/null || true; rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/state" "$work/out"
HOME="$work/state" XDG_RUNTIME_DIR="$work/state" "$bin/tgprint" server -o port="$port" \
  -o spool-directory="$work/state/spool" -o state-file="$work/state/state" -o log-file="$work/state/log" \
  -o output-directory="$work/out" "${more[@]}" 2>"$work/server.err" &
server=$!
for _ in $(seq 200); do curl -s -o /dev/null "http://localhost:$port/" 2>/dev/null && break; sleep 0.05; done
"$bin/tgprint" add -u "ipp://localhost:$port" -d labels -m escpc -v "file://$work/out/device.prn" >/dev/null

echo "tgprint: $jobs small list jobs (text/csv, 4 addresses) over IPP, 25 a batch, each batch"
echo "printed before the next; keep-jobs 100 (the default)${3:+; server options: ${*:3}}"
python3 - "$port" "$server" "$jobs" "$work" <<'PY' || { echo "the server's last words:"; tail -n 5 "$work/server.err" "$work/state/log"; exit 1; }
import http.client, os, struct, sys, time

port, pid, total, work = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
uri = "ipp://localhost:%d/ipp/print/labels" % port
document = b"".join(b"Person %d,%d High Street,Springfield %05d\n" % (i, i, i) for i in range(4))
BATCH, EVERY = 25, 1000
PRINT_JOB, GET_JOB_ATTRIBUTES = 0x0002, 0x0009
BUSY, COMPLETED = 0x0507, 9

def attribute(tag, name, value):
    value = value if isinstance(value, bytes) else value.encode()
    return struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(value)) + value

request_id = 0
def request(operation, *more):
    global request_id
    request_id += 1
    return (struct.pack(">BBHI", 2, 0, operation, request_id) + b"\x01" +
            attribute(0x47, "attributes-charset", "utf-8") + attribute(0x48, "attributes-natural-language", "en") +
            attribute(0x45, "printer-uri", uri) + attribute(0x42, "requesting-user-name", "bench") + b"".join(more) + b"\x03")

def integers(answer):
    """The response's status and its integer and enum attributes by name."""
    status, at, found = struct.unpack(">H", answer[2:4])[0], 9, {}
    while at < len(answer) and answer[at] != 0x03:
        tag = answer[at]
        at += 1
        if tag < 0x10:
            continue  # a group's start
        (size,) = struct.unpack(">H", answer[at:at + 2])
        name = answer[at + 2:at + 2 + size].decode()
        at += 2 + size
        (size,) = struct.unpack(">H", answer[at:at + 2])
        if tag in (0x21, 0x23) and size == 4 and name:
            found[name] = struct.unpack(">i", answer[at + 2:at + 6])[0]
        at += 2 + size
    return status, found

connection = http.client.HTTPConnection("localhost", port, timeout=120)
def ipp(body):
    connection.request("POST", "/ipp/print/labels", body, {"Content-Type": "application/ipp"})
    return integers(connection.getresponse().read())

refused = 0
def print_job(number):
    global refused
    body = request(PRINT_JOB, attribute(0x42, "job-name", "list %d" % number),
                   attribute(0x49, "document-format", "text/csv")) + document
    while True:
        status, found = ipp(body)
        if status != BUSY:
            break
        refused += 1
        time.sleep(0.1)
    if status > 0xff or "job-id" not in found:
        sys.exit("Print-Job answered 0x%04x" % status)
    return found["job-id"]

def wait_printed(job_id):
    body = request(GET_JOB_ATTRIBUTES, attribute(0x21, "job-id", struct.pack(">i", job_id)),
                   attribute(0x44, "requested-attributes", "job-state"))
    while True:
        status, found = ipp(body)
        state = found.get("job-state", 0)
        if status > 0xff or state >= 7:
            break
        time.sleep(0.002)
    if state != COMPLETED:
        sys.exit("job %d ended in state %d, status 0x%04x" % (job_id, state, status))

def rss_kb():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])

def state_kb():
    try:
        return os.stat(os.path.join(work, "state", "state")).st_size // 1024
    except OSError:
        return 0

print("%10s %14s %14s %10s %14s %12s" % ("jobs done", "server RSS KB", "s per 1,000", "refused", "state file KB", "spool files"))
rows = []  # (jobs done, RSS KB, seconds per 1,000)
done, last, start = 0, 0, time.monotonic()
while done < total:
    ids = [print_job(done + i) for i in range(min(BATCH, total - done))]
    for job_id in ids:
        wait_printed(job_id)
    done += len(ids)
    if done % EVERY == 0 or done == total:
        now = time.monotonic()
        rows.append((done, rss_kb(), (now - start) * EVERY / (done - last)))
        print("%10d %14d %14.2f %10d %14d %12d" % (rows[-1] + (refused, state_kb(), len(os.listdir(os.path.join(work, "state", "spool"))))),
              flush=True)
        start, last, refused = now, done, 0
        # The device file is not what is measured: it is emptied.
        open(os.path.join(work, "out", "device.prn"), "w").close()
        if rows[-1][2] > 60 and done < total:
            print("(over a minute per 1,000 jobs: the other %d would take %d minutes; stopped)" % (total - done, (total - done) * rows[-1][2] / EVERY / 60))
            break
# The first 1,000 warm the server up; growth is counted from the second row.
if len(rows) >= 3:
    (n0, kb0, t0), (n1, kb1, t1) = rows[1], rows[-1]
    print("from %d to %d jobs: RSS %+.1f KB per 1,000 jobs; %.2f s per 1,000 at first, %.2f at last" % (n0, n1, (kb1 - kb0) * EVERY / (n1 - n0), t0, t1))
PY
