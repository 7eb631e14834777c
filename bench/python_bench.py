"""The Python package against hand-written C clients, in one run (bench/README.md).

Run by bench/python_bench.sh inside a private network namespace, with the simulated devices already up:
  python_bench.py CLIENTS FIRST COUNT PASSWORD REPETITIONS
CLIENTS is darv_bench_clients; the devices are COUNT consecutive addresses from FIRST, each with PASSWORD.

  get       Device.get("name") on one handle, per call, against darv_model_get() in C (the model's read)
  aio       darv.aio over COUNT devices x (open, 10 gets, close), against 13 C threads doing the same
  upgrades  100 darv.aio upgrades of a 64 KiB file, 13 at a time (with a progress callback), each against one alone
"""
from __future__ import annotations

import asyncio
import ipaddress
import os
import statistics
import subprocess
import sys
import tempfile
import time

import darv
from darv import aio

GETS_PER_REP = 2000
OPEN_GETS = 10
AT_ONCE = 13
UPGRADES = 100


def clients(*args: str) -> str:
    return subprocess.run([CLIENTS, *args], check=True, capture_output=True, text=True).stdout


def python_get(address: str) -> float:
    with darv.Device(address) as dev:
        for _ in range(20):
            dev.get("name")
        t0 = time.perf_counter()
        for _ in range(GETS_PER_REP):
            dev.get("name")
        return (time.perf_counter() - t0) / GETS_PER_REP * 1e6


def c_get(address: str) -> float:
    return float(clients("model-get", address, str(GETS_PER_REP)).split()[1])


async def aio_fleet(records: list[darv.DeviceRecord]) -> float:
    async def one(record: darv.DeviceRecord) -> None:
        async with aio.Device(record) as dev:
            for _ in range(OPEN_GETS):
                await dev.get("name")

    t0 = time.perf_counter()
    await asyncio.gather(*(one(r) for r in records))
    return (time.perf_counter() - t0) * 1000


def c_fleet(first: str, count: int) -> float:
    return float(clients("threads", first, str(count), str(AT_ONCE), str(OPEN_GETS)).split()[1])


async def upgrades(records: list[darv.DeviceRecord], path: str) -> list[float]:
    """Each record's upgrade, AT_ONCE at a time; the time of each from its own start."""
    calls = 0
    slots = asyncio.Semaphore(AT_ONCE)

    def progress(phase: str, percent: int) -> bool:
        nonlocal calls
        calls += 1
        return True

    async def one(record: darv.DeviceRecord) -> float:
        async with slots, aio.Device(record, password=PASSWORD) as dev:
            t0 = time.perf_counter()
            await dev.upgrade(path, kind="file", progress=progress)
            return time.perf_counter() - t0

    times = await asyncio.gather(*(one(r) for r in records))
    assert calls > 0
    return [t * 1000 for t in times]


def main() -> None:
    global CLIENTS, PASSWORD
    CLIENTS, first, count, PASSWORD, reps = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    start = ipaddress.IPv4Address(first)
    addresses = [str(start + i) for i in range(count)]
    records = darv.search(to=addresses, passes=3, quiet_ms=200)  # not timed: sure over quick
    if len(records) != count:
        sys.exit(f"{len(records)} of {count} devices found")

    py_get, c_gets = [], []
    py_fleet, c_fleets = [], []
    for i in range(reps):
        # Each side first in turn, so a slow moment of the machine falls on both.
        order = [0, 1] if i % 2 == 0 else [1, 0]
        for side in order:
            if side == 0:
                py_get.append(python_get(first))
                py_fleet.append(asyncio.run(aio_fleet(records)))
            else:
                c_gets.append(c_get(first))
                c_fleets.append(c_fleet(first, count))

    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(os.urandom(64 * 1024))
        image = f.name
    alone, together = [], []
    try:
        for _ in range(reps):
            alone.extend(asyncio.run(upgrades(records[:1], image)))
            together.extend(asyncio.run(upgrades(records[1:1 + UPGRADES], image)))
    finally:
        os.unlink(image)

    m = statistics.median
    print(f"repetitions                   {reps}")
    print(f"Device.get / model C read      {m(py_get):.1f} us / {m(c_gets):.1f} us = {m(py_get) / m(c_gets):.2f}"
          " (goal <= 1.15)")
    print(f"aio {count} devices / 13 C threads {m(py_fleet):.0f} ms / {m(c_fleets):.0f} ms = "
          f"{m(py_fleet) / m(c_fleets):.2f} (goal <= 1.5)")
    print(f"100 aio upgrades, 13 at once / alone: median {m(together):.0f} ms, slowest {max(together):.0f} ms / "
          f"{m(alone):.0f} ms = {m(together) / m(alone):.2f}, slowest {max(together) / m(alone):.2f} (goal <= 1.5)")
    print("runs get (us):", " ".join(f"{v:.1f}" for v in py_get), "|", " ".join(f"{v:.1f}" for v in c_gets))
    print("runs aio (ms):", " ".join(f"{v:.0f}" for v in py_fleet), "|", " ".join(f"{v:.0f}" for v in c_fleets))


if __name__ == "__main__":
    main()
