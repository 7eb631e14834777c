#!/usr/bin/env python3
"""Manual measurement: the resident memory of darvctl-serve with many open
event streams and a steady rate of events (IP location reports), sampled
over a span. Not a ctest test; run it inside a namespace of its own:

    tests/support/isolated.sh python3 tests/serve/stream_memory.py \\
        build/release/bin/darvctl build/release/bin/darv-sim [STREAMS] [SECONDS]

It prints one line per sample: seconds, RSS in KiB, events read by all the
streams so far. Every stream is read to its end, so none backs up.
"""
import http.client
import os
import secrets
import selectors
import socket
import subprocess
import sys
import tempfile
import time

DARVCTL, SIM = sys.argv[1:3]
STREAMS = int(sys.argv[3]) if len(sys.argv) > 3 else 40
SECONDS = int(sys.argv[4]) if len(sys.argv) > 4 else 600
DEVICES = 20          # each reports every 100 ms: 200 events a second
REPORT_PORT = 4802


def only_loopback():
    with open("/proc/net/dev") as f:
        return [line.split(":")[0].strip() for line in f.readlines()[2:]] == ["lo"]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    if not only_loopback():
        sys.exit("run it in a namespace with only loopback (tests/support/isolated.sh)")
    with tempfile.TemporaryDirectory() as tmp:
        token = secrets.token_hex(20)
        tokfile = os.path.join(tmp, "token")
        with open(tokfile, "w") as f:
            f.write(token + "\n")
        sim = subprocess.Popen([SIM, "--count", str(DEVICES), "--base", "127.0.0.2", "--report",
                                f"127.0.0.1:{REPORT_PORT}", "--report-ms", "100"], stdout=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and sim.stdout.readline().strip() != "ready":
            pass
        serve = subprocess.Popen([DARVCTL, "--to", "127.0.0.2", "serve", "--listen", "127.0.0.1:0", "--token-file",
                                  tokfile, "--location", f"127.0.0.1:{REPORT_PORT}"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            host = serve.stdout.readline().strip().split("//")[1].rstrip("/")
            address, port = host.split(":")
            sel = selectors.DefaultSelector()
            for _ in range(STREAMS):
                c = http.client.HTTPConnection(host, timeout=10)
                c.request("POST", "/api/tickets", body="", headers={"X-Darv-Token": token})
                ticket = __import__("json").loads(c.getresponse().read())["ticket"]
                c.close()
                s = socket.create_connection((address, int(port)), timeout=10)
                s.sendall(f"GET /api/events?ticket={ticket} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
                s.setblocking(False)
                sel.register(s, selectors.EVENT_READ)
            events = 0
            start = time.monotonic()
            next_sample = start
            while True:
                now = time.monotonic()
                if now >= next_sample:
                    print(f"{now - start:6.0f} s  {rss_kib(serve.pid):8d} KiB  {events} events", flush=True)
                    next_sample += 30
                    if now - start >= SECONDS:
                        break
                for key, _ in sel.select(timeout=1):
                    data = key.fileobj.recv(65536)
                    if not data:
                        sys.exit("a stream ended")
                    events += data.count(b"\nevent: report")
        finally:
            for p in (serve, sim):
                p.terminate()
                p.wait(20)


if __name__ == "__main__":
    main()
