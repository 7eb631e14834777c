"""darv.aio over many simulated devices at once."""
from __future__ import annotations

import asyncio
import threading
import time
from pathlib import Path
from typing import Callable

import pytest

import darv
import darv.aio
from conftest import PASSWORD, Sim


def test_many_devices_at_once(make_sim: Callable[..., Sim], tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    s = make_sim(count=40)
    firmware = tmp_path / "fw.bin"
    firmware.write_bytes(b"\x5a" * 4096)

    # Count the library calls running at once on the pool.
    running, peak = [0], [0]
    guard = threading.Lock()
    original = darv.device.Device.locate

    def counted(self: darv.Device, value: int = 1) -> None:
        with guard:
            running[0] += 1
            peak[0] = max(peak[0], running[0])
        try:
            original(self, value)
        finally:
            with guard:
                running[0] -= 1

    monkeypatch.setattr(darv.device.Device, "locate", counted)

    async def one(record: darv.DeviceRecord) -> str:
        async with darv.aio.Device(record, password=PASSWORD) as dev:
            for _ in range(3):
                await dev.locate()
            await dev.upgrade(firmware, kind="file")
            assert await dev.recv_log() == b""
            return dev.record.address

    async def main() -> list[str]:
        records = await darv.aio.search(to=s.addresses, quiet_ms=500, passes=1)
        assert len(records) == 40
        return await asyncio.gather(*(one(r) for r in records))

    assert sorted(asyncio.run(main())) == sorted(s.addresses)
    assert 1 < peak[0] <= darv.aio.WORKERS
    for address in s.addresses:
        s.events(address, "closed")


def test_one_login_per_device(sim: Sim) -> None:
    address = sim.addresses[0]
    order: list[str] = []

    async def session(name: str) -> None:
        async with darv.aio.Device(address, password=PASSWORD) as dev:
            order.append(name + " in")
            await dev.locate()
            await asyncio.sleep(0.05)
            order.append(name + " out")

    async def main() -> None:
        await asyncio.gather(session("a"), session("b"))

    asyncio.run(main())
    assert order in (["a in", "a out", "b in", "b out"], ["b in", "b out", "a in", "a out"])
    # The device saw two logins, one after the other (when it notices a close is its own affair).
    sim.events(address, "closed", 2)
    seen = sim.events_of(address)
    assert seen.index("login 1") < seen.index("opened 2") < seen.index("login 2")
    assert sorted(seen) == ["closed 1", "closed 2", "login 1", "login 2", "opened 1", "opened 2"]


def test_errors_and_listener(make_sim: Callable[..., Sim]) -> None:
    async def main() -> None:
        with pytest.raises(darv.DeviceTimeout):
            await darv.aio.Device("127.0.0.250", timeout_ms=100, retries=1).open()
        s = make_sim()
        with pytest.raises(darv.LoginRefused):
            await darv.aio.Device(s.addresses[0], password="wrong").open()
        async with darv.aio.Device(s.addresses[0]) as dev:
            with pytest.raises(darv.NotLoggedIn):
                await dev.restart()
        async with darv.aio.IPLocationListener("127.0.0.1", port=0) as listener:
            assert await listener.receive(timeout=0.05) is None
            r = make_sim("--report", f"127.0.0.1:{listener.port}", "--report-ms", "50")
            report = await asyncio.wait_for(listener.__aiter__().__anext__(), 10)
            assert report.address == r.addresses[0]

    asyncio.run(main())


def test_a_cancelled_open_loses_no_handle(make_sim: Callable[..., Sim], monkeypatch: pytest.MonkeyPatch) -> None:
    s = make_sim("--delay", "500")  # every reply: the open below is cancelled while it attaches
    closed = threading.Event()
    original = darv.device.Device.close

    def close(self: darv.Device) -> None:
        original(self)
        closed.set()

    monkeypatch.setattr(darv.device.Device, "close", close)

    async def main() -> None:
        with pytest.raises(asyncio.TimeoutError):
            await asyncio.wait_for(darv.aio.Device(s.addresses[0]).open(), 0.1)
        # The attach went on in its worker; the handle it made is closed, not lost with the task.
        assert await asyncio.get_running_loop().run_in_executor(None, closed.wait, 20)

    asyncio.run(main())


def test_unreachable_devices_delay_only_their_own_opens(make_sim: Callable[..., Sim]) -> None:
    s = make_sim(count=3)
    silent = [f"127.0.0.{n}" for n in range(240, 245)]  # nothing there: each open waits out its 5 attempts
    done: dict[str, float] = {}

    async def one(address: str) -> None:
        loop = asyncio.get_running_loop()
        try:
            async with darv.aio.Device(address, timeout_ms=1000, retries=5, password=PASSWORD):
                pass
        except darv.DeviceTimeout:
            assert address in silent
        done[address] = loop.time()

    async def main() -> None:
        await asyncio.gather(*(one(a) for a in silent + s.addresses))

    asyncio.run(main())
    # Each reachable open ended before any unreachable one gave up (about 5 s after the start).
    assert max(done[a] for a in s.addresses) < min(done[a] for a in silent)


def test_a_thousand_upgrades_wait_for_handles_instead_of_failing(make_sim: Callable[..., Sim],
                                                                  tmp_path: Path) -> None:
    # More Devices at once than the library has handles: those beyond 512 wait for a close.
    s = make_sim(count=50)
    firmware = tmp_path / "file.bin"
    firmware.write_bytes(b"\xa5" * 512)

    async def one(address: str) -> None:
        async with darv.aio.Device(address, password=PASSWORD) as dev:
            await dev.upgrade(firmware, kind="file")

    async def main() -> list[BaseException | None]:
        return await asyncio.wait_for(asyncio.gather(*(one(s.addresses[i % 50]) for i in range(1000)),
                                                     return_exceptions=True), 240)

    results = asyncio.run(main())
    assert [r for r in results if r is not None] == []

    def logins() -> list[int]:
        return [len([e for e in s.events_of(a) if e.startswith("login")]) for a in s.addresses]

    # darv-sim's event lines reach the test through a pipe, read on a thread of its own: the last ones may come
    # a little after the upgrades have ended.
    deadline = time.monotonic() + 10
    while any(n < 20 for n in logins()) and time.monotonic() < deadline:
        time.sleep(0.02)
    assert logins() == [20] * len(s.addresses)


def _next_handle() -> int:
    """The handle the next attach gets (the lowest free one), attached and detached again."""
    import ctypes

    record = darv.DeviceRecord(mac="02:00:00:00:00:01", address="127.0.0.250", target="127.0.0.250",
                               host="127.0.0.1", product=0, model=0, direct=True).to_dsinfo()
    handle = ctypes.c_int(-1)
    assert darv.lib.dsc_Attach(ctypes.byref(record), ctypes.byref(handle)) == 1
    assert darv.lib.dsc_Detach(handle.value) == 1
    return handle.value


def _descriptors() -> set[str]:
    import os

    return set(os.listdir("/proc/self/fd"))


@pytest.mark.parametrize("when", ["pool busy", "call running", "at once"])
def test_a_cancelled_close_still_logs_out_and_frees_the_handle(make_sim: Callable[..., Sim], when: str) -> None:
    s = make_sim("--delay", "300" if when == "call running" else "0")
    address = s.addresses[0]
    asyncio.run(asyncio.sleep(0))  # the loop's own descriptors come and go with it
    handle, descriptors = _next_handle(), _descriptors()
    release = threading.Event()

    async def main() -> None:
        dev = await darv.aio.Device(address, password=PASSWORD).open()
        s.events(address, "login", 1)
        blockers = []
        if when == "pool busy":  # every worker taken: the close cannot start before the cancel
            loop = asyncio.get_running_loop()
            blockers = [loop.run_in_executor(darv.aio._executor, release.wait, 20) for _ in range(darv.aio.WORKERS)]
        running = asyncio.ensure_future(dev.locate()) if when == "call running" else None
        await asyncio.sleep(0.05)
        closing = asyncio.ensure_future(dev.close())
        await asyncio.sleep(0)
        closing.cancel()
        with pytest.raises(asyncio.CancelledError):
            await closing
        release.set()
        await asyncio.gather(*blockers)
        if running is not None:
            await running
        with pytest.raises(RuntimeError):
            await dev.get("name")  # closed for its callers at once

    asyncio.run(main())
    s.events(address, "closed", 1)
    deadline = time.monotonic() + 10
    while (_next_handle(), _descriptors()) != (handle, descriptors) and time.monotonic() < deadline:
        time.sleep(0.02)  # the close ends on its worker after the loop has gone
    assert (_next_handle(), _descriptors()) == (handle, descriptors)


@pytest.mark.parametrize("aio", [False, True], ids=["sync", "aio"])
def test_a_lost_connection_is_a_network_error(make_sim: Callable[..., Sim], aio: bool) -> None:
    s = make_sim()
    address = s.addresses[0]

    def lose() -> None:
        s.proc.kill()  # the system closes the device's end of the login connection
        s.proc.wait()

    if aio:
        async def main() -> None:
            async with darv.aio.Device(address, password=PASSWORD, timeout_ms=200, retries=1) as dev:
                lose()
                with pytest.raises(darv.NetworkError) as e:
                    await dev.restart()
                assert e.value.name == "DSC_ENET" and "login connection is lost" in e.value.message
                assert not dev.sync.logged_in
        asyncio.run(main())
        return
    with darv.Device(address, password=PASSWORD, timeout_ms=200, retries=1) as dev:
        lose()
        with pytest.raises(darv.NetworkError):
            dev.restart()
        assert not dev.logged_in
        with pytest.raises(darv.NotLoggedIn):
            dev.restart()


def test_import_darv_gives_aio() -> None:
    import os
    import subprocess
    import sys

    from conftest import SOURCE_DIR

    env = {**os.environ, "PYTHONPATH": str(SOURCE_DIR / "python")}
    run = subprocess.run([sys.executable, "-c", "import darv; print(darv.aio.Device.__name__)"],
                         capture_output=True, text=True, timeout=60, env=env)
    assert run.returncode == 0 and run.stdout == "Device\n", run.stderr


def test_outcomes_reach_their_own_callers(make_sim: Callable[..., Sim], tmp_path: Path) -> None:
    # The pool hands results to the loop in batches: each still reaches the call that made it.
    s = make_sim(count=12)
    firmware = tmp_path / "fw.bin"
    firmware.write_bytes(bytes(i % 251 for i in range(64 * 1024)))
    seen: list[tuple[str, int, bool]] = []

    async def named(i: int, record: darv.DeviceRecord) -> None:
        async with darv.aio.Device(record, password=PASSWORD) as dev:
            await dev.set("name", f"dev-{i}")
            for _ in range(5):
                assert await dev.get("name") == f"dev-{i}"
            with pytest.raises(darv.DarvError):
                await dev.get("no-such-key")
            if i == 0:
                await dev.upgrade(firmware, kind="file", progress=lambda phase, percent: seen.append(
                    (phase, percent, threading.current_thread() is threading.main_thread())) is None)

    async def main() -> None:
        records = await darv.aio.search(to=s.addresses, quiet_ms=500, passes=1)
        await asyncio.gather(*(named(i, r) for i, r in enumerate(records)))

    asyncio.run(main())
    sending = [percent for phase, percent, _ in seen if phase == "sending"]
    assert sending == sorted(set(sending)) and sending[-1] == 100  # each figure once, in order
    assert seen and not any(on_main for _, _, on_main in seen)


def test_a_cancelled_call_that_had_not_started_never_runs(sim: Sim, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(darv.aio, "_executor", darv.aio.ThreadPoolExecutor(max_workers=1))
    release = threading.Event()
    ran: list[str] = []
    monkeypatch.setattr(darv.device.Device, "locate", lambda self, value=1: release.wait(10) and None)
    original = darv.device.Device.set
    monkeypatch.setattr(darv.device.Device, "set",
                        lambda self, *a, **k: (ran.append("set"), original(self, *a, **k))[1])

    async def main() -> None:
        async with darv.aio.Device(sim.addresses[0], password=PASSWORD) as dev, \
                darv.aio.Device(sim.addresses[0]) as other:
            busy = asyncio.ensure_future(other.locate())  # holds the one worker
            await asyncio.sleep(0)
            write = asyncio.ensure_future(dev.set("name", "never"))
            await asyncio.sleep(0.05)
            write.cancel()
            with pytest.raises(asyncio.CancelledError):
                await write  # its cancellation handled before the worker is free
            release.set()
            await busy
            assert await dev.get("name") != "never"

    asyncio.run(main())
    assert ran == []


def test_an_ended_event_loop_is_not_kept() -> None:
    import gc
    import weakref

    loops: list[weakref.ref[asyncio.AbstractEventLoop]] = []

    async def main() -> None:
        loops.append(weakref.ref(asyncio.get_running_loop()))
        assert await darv.aio._run(lambda: 41 + 1) == 42

    for _ in range(3):
        asyncio.run(main())
    gc.collect()
    assert not any(ref() is not None for ref in loops)
