"""darv.aio over many simulated devices at once."""
from __future__ import annotations

import asyncio
import threading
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
