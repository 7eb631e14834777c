"""search, Device, transfers, errors and the listener against darv-sim."""
from __future__ import annotations

import dataclasses
import warnings
from pathlib import Path
from typing import Any, Callable

import pytest

import darv
from conftest import PASSWORD, Sim, peek_base, state_file


def test_directed_search_finds_each_address_and_leaves_out_the_silent(make_sim: Callable[..., Sim]) -> None:
    s = make_sim(count=2)
    records = darv.search(to=[*s.addresses, "127.0.0.250"], quiet_ms=200, passes=1)
    assert [r.address for r in records] == s.addresses
    first = records[0]
    assert first.target == s.addresses[0] and first.host == "127.0.0.1"
    assert first.mac == "02:00:7f:" + ":".join(f"{int(o):02x}" for o in s.addresses[0].split(".")[1:])
    assert (first.product, first.model, first.direct) == (0x00011234, 0x0102, True)


def test_broadcast_search_finds_every_device(make_sim: Callable[..., Sim]) -> None:
    s = make_sim(count=3)
    found = {r.address: r for r in darv.search(quiet_ms=200, passes=2)}
    assert set(s.addresses) <= set(found)
    assert not found[s.addresses[0]].direct


def test_device_logs_in_and_out_and_detaches(sim: Sim) -> None:
    address = sim.addresses[0]
    with darv.Device(address, password=PASSWORD) as dev:
        assert dev.logged_in and dev.handle >= 0
        n = int(sim.events(address, "login").split()[-1])
    assert dev.handle == -1
    sim.events(address, "closed", n)
    dev.close()  # a second close does nothing


def test_device_logs_out_after_an_exception(sim: Sim) -> None:
    address = sim.addresses[0]
    with pytest.raises(KeyError):
        with darv.Device(address, password=PASSWORD) as dev:
            sim.events(address, "login")
            raise KeyError("in the block")
    assert dev.handle == -1
    sim.events(address, "closed")


def test_a_record_from_a_search_attaches_without_another_search(sim: Sim) -> None:
    record = darv.search(to=sim.addresses, quiet_ms=200, passes=1)[0]
    with darv.Device(record) as dev:
        assert dev.record is record and not dev.logged_in
        dev.locate()


def _firmware(tmp_path: Path, size: int = 20000) -> Path:
    path = tmp_path / "firmware.bin"
    path.write_bytes(bytes(i % 251 for i in range(size)))
    return path


def test_upgrade_reports_progress(sim: Sim, tmp_path: Path) -> None:
    seen: list[tuple[str, int]] = []
    with darv.Device(sim.addresses[0], password=PASSWORD) as dev:
        dev.upgrade(_firmware(tmp_path), progress=lambda phase, percent: seen.append((phase, percent)) is None)
        assert dev.logged_in
    sending = [p for phase, p in seen if phase == "sending"]
    assert sending == sorted(sending) and sending[-1] == 100
    assert seen[-1][0] == "processing"
    assert [phase for phase, _ in seen] == sorted((phase for phase, _ in seen), key=["sending", "processing"].index)


def test_upgrade_aborted_by_progress(sim: Sim, tmp_path: Path) -> None:
    address = sim.addresses[0]
    with darv.Device(address, password=PASSWORD) as dev:
        with pytest.raises(darv.Aborted) as e:
            dev.upgrade(_firmware(tmp_path), progress=lambda phase, percent: percent < 50)
        assert e.value.name == "DSC_EABORT"
        # The library ends the login connection of a transfer broken off midway.
        assert not dev.logged_in
        sim.events(address, "closed")
        dev.login(PASSWORD)
        dev.upgrade(_firmware(tmp_path), kind="file")


def test_an_exception_in_progress_aborts_and_comes_through(sim: Sim, tmp_path: Path) -> None:
    def progress(phase: str, percent: int) -> bool:
        raise ZeroDivisionError("from progress")

    with darv.Device(sim.addresses[0], password=PASSWORD) as dev:
        with pytest.raises(ZeroDivisionError):
            dev.upgrade(_firmware(tmp_path), progress=progress)


def test_recv_log_returns_the_whole_log(make_sim: Callable[..., Sim], tmp_path: Path) -> None:
    small = b"boot\nlink up\n\x00\xff"
    large = bytes(i % 256 for i in range(100_000))  # more than the first buffer
    base = peek_base()
    second = base.rsplit(".", 1)[0] + ".3"
    path = state_file(tmp_path / "state.json", {base: {"transfer": {"log": small.hex()}},
                                                 second: {"transfer": {"log": large.hex()}}})
    s = make_sim(count=2, state=path)
    with darv.Device(s.addresses[0], password=PASSWORD) as dev:
        assert dev.recv_log() == small
    with darv.Device(s.addresses[1], password=PASSWORD) as dev:
        assert dev.recv_log() == large


def test_restart(sim: Sim) -> None:
    with darv.Device(sim.addresses[0], password=PASSWORD) as dev:
        dev.restart()
        dev.restart(save=True)
        assert dev.logged_in


# Each exception class from the case that raises it: (darv-sim arguments, what the test does, class, name).
def _silent(s: Sim) -> None:
    record = darv.DeviceRecord(mac="02:00:00:00:00:01", address=s.addresses[0], target=s.addresses[0],
                               host="127.0.0.1", product=0x00011234, model=0x0102, direct=True)
    with darv.Device(record, timeout_ms=100, retries=2) as dev:
        dev.locate()


def _restart(s: Sim) -> None:
    with darv.Device(s.addresses[0], password=PASSWORD) as dev:
        dev.restart()


def _wrong_password(s: Sim) -> None:
    darv.Device(s.addresses[0], password="not" + PASSWORD)


def _no_login(s: Sim) -> None:
    with darv.Device(s.addresses[0]) as dev:
        dev.restart()


def _long_password(s: Sim) -> None:
    darv.Device(s.addresses[0], password="p" * 16)


def _missing_file(s: Sim) -> None:
    with darv.Device(s.addresses[0], password=PASSWORD) as dev:
        dev.upgrade("/nonexistent/firmware.bin")


def _unknown_kind(s: Sim) -> None:
    with darv.Device(s.addresses[0], password=PASSWORD) as dev:
        dev.upgrade("/dev/null", kind="bios")


def _nobody_there(s: Sim) -> None:
    darv.Device("127.0.0.250", timeout_ms=100, retries=1)


@pytest.mark.parametrize("args, action, cls, name", [
    (["--silent", "1"], _silent, darv.DeviceTimeout, "DSC_ETIMEOUT"),
    ([], _nobody_there, darv.DeviceTimeout, "DSC_ETIMEOUT"),
    (["--refuse", "2"], _restart, darv.Refused, "DSC_EFAIL"),
    (["--refuse", "2=254"], _restart, darv.Refused, "DSC_EDEV254"),
    (["--refuse", "2=252"], _restart, darv.Refused, "DSC_EDEV252"),
    ([], _wrong_password, darv.LoginRefused, "DSC_EFAIL"),
    ([], _no_login, darv.NotLoggedIn, "DSC_ENOLOGIN"),
    ([], _long_password, darv.BadArgument, "DSC_EINVAL"),
    ([], _unknown_kind, darv.BadArgument, "DSC_EINVAL"),
    ([], _missing_file, darv.FileError, "DARV_MODEL_EFILE"),  # refused before the device is touched
], ids=lambda v: v.__name__ if callable(v) and not isinstance(v, type) else None)
def test_exceptions(make_sim: Callable[..., Sim], args: list[str], action: Callable[[Sim], Any],
                    cls: type[darv.DarvError], name: str) -> None:
    s = make_sim(*args)
    with pytest.raises(cls) as e:
        action(s)
    err = e.value
    assert type(err) is cls and err.name == name
    assert err.code == getattr(darv.lib, name) and err.code < 0
    assert err.message and name in str(err)


def test_listener_decodes_the_simulator_reports(make_sim: Callable[..., Sim]) -> None:
    with darv.IPLocationListener("127.0.0.1", port=0) as listener:
        assert listener.port > 0
        s = make_sim("--report", f"127.0.0.1:{listener.port}", "--report-ms", "50", count=2)
        macs = {}
        while len(macs) < 2:
            report = listener.receive(timeout=10)
            assert report is not None, "no report in 10 s"
            macs[report.address] = report
    assert set(macs) == set(s.addresses)
    r = macs[s.addresses[0]]
    assert (r.product, r.model) == (0x00011234, 0x0102)
    assert r.mac == darv.search(to=s.addresses[:1], quiet_ms=200, passes=1)[0].mac
    assert r.text == r.raw_text.decode()


def test_listener_times_out_without_reports() -> None:
    with darv.IPLocationListener("127.0.0.1", port=0) as listener:
        assert listener.receive(timeout=0.05) is None
    with pytest.raises(darv.BadArgument):
        listener.receive(timeout=0)


@pytest.mark.parametrize("call", ["locate", "search", "search of several"])
def test_ctrl_c_in_a_waiting_call_comes_out_at_once(make_sim: Callable[..., Sim], call: str) -> None:
    import _thread
    import signal
    import threading
    import time

    s = make_sim("--silent", "1")
    record = darv.DeviceRecord(mac="02:00:00:00:00:01", address=s.addresses[0], target=s.addresses[0],
                               host="127.0.0.1", product=0x00011234, model=0x0102, direct=True)
    with darv.Device(record, timeout_ms=30000, retries=1) as dev:
        waiting = {"locate": dev.locate,
                   "search": lambda: darv.search(to=[s.addresses[0]], passes=30, quiet_ms=1000),
                   "search of several": lambda: darv.search(to=[s.addresses[0], "127.0.0.249"], passes=30,
                                                            quiet_ms=1000)}[call]
        timer = threading.Timer(0.3, _thread.interrupt_main)
        timer.start()
        started = time.monotonic()
        try:
            with pytest.raises(KeyboardInterrupt) as interrupt:
                waiting()
        finally:
            timer.join()
        assert time.monotonic() - started < 15  # not the call's own 30 s
        # The callbacks saw the interrupt and aborted the call (else it would end after its 30 s).
        assert isinstance(interrupt.value.__context__, darv.Aborted)
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
        dev._lib.dsc_LibSetTimeout(dev.handle, 100, 1)
        with pytest.raises(darv.DeviceTimeout):  # the handle works on afterwards
            dev.locate()


def test_a_device_by_address_or_ethernet_address_is_the_one_a_search_finds(make_sim: Callable[..., Sim]) -> None:
    s = make_sim(count=3)
    searched = darv.search(to=s.addresses, quiet_ms=200, passes=1)
    for record in searched:
        with darv.Device(record.address) as by_address:
            assert by_address.record == record  # asked of the device itself, no search
        with darv.Device(record.mac.upper(), timeout_ms=300, retries=2) as by_mac:
            assert by_mac.record.mac == record.mac and by_mac.record.address == record.address
    with pytest.raises(darv.DeviceTimeout):
        darv.Device("02:00:00:00:00:99", timeout_ms=100, retries=1)


def test_a_login_goes_only_to_the_device_of_the_record(sim: Sim) -> None:
    address = sim.addresses[0]
    record = darv.search(to=[address], quiet_ms=200, passes=1)[0]
    other = dataclasses.replace(record, mac="02:00:00:00:00:77")
    with pytest.raises(darv.Refused) as e:
        darv.Device(other, password=PASSWORD)
    assert "02:00:00:00:00:77" in e.value.message
    with darv.Device(record, password=PASSWORD) as dev:
        assert dev.logged_in
    # The device saw one login: the one with its own record.
    sim.events(address, "closed", 1)
    assert [e for e in sim.events_of(address) if e.startswith("login")] == ["login 1"]


@pytest.mark.parametrize("product, warned", [("80004012", True), ("80004100", False), ("00011234", False)])
def test_a_login_in_the_clear_is_warned_of(make_sim: Callable[..., Sim], product: str, warned: bool) -> None:
    s = make_sim("--product", product)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with darv.Device(s.addresses[0], password=PASSWORD) as dev:
            assert dev.logged_in
    plain = [w for w in seen if issubclass(w.category, darv.PlainPasswordWarning)]
    assert len(plain) == (1 if warned else 0)
    assert all(PASSWORD not in str(w.message) for w in seen)


def test_a_search_that_stops_at_its_limit_says_so(make_sim: Callable[..., Sim]) -> None:
    s = make_sim(count=520)
    with pytest.warns(darv.SearchLimitWarning):
        found = darv.search(quiet_ms=500, passes=5)  # replies a full receive buffer dropped come in later passes
    assert (len(found), found.complete) == (512, False)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        few = darv.search(to=s.addresses[:2], quiet_ms=200, passes=1)
    assert (len(few), few.complete) == (2, True)


@pytest.mark.parametrize("aio", [False, True], ids=["sync", "aio"])
def test_a_directed_search_asks_every_address_at_once(make_sim: Callable[..., Sim], aio: bool) -> None:
    import asyncio
    import time

    s = make_sim(count=3)
    silent = [f"127.0.0.{n}" for n in range(240, 246)]
    to = [silent[0], s.addresses[0], *silent[1:3], s.addresses[1], *silent[3:], s.addresses[2]]
    start = time.monotonic()
    records = (asyncio.run(darv.aio.search(to=to, quiet_ms=500, passes=2)) if aio
               else darv.search(to=to, quiet_ms=500, passes=2))
    took = time.monotonic() - start
    assert [r.address for r in records] == s.addresses and all(r.direct for r in records)
    assert records == darv.search(to=s.addresses[:1], quiet_ms=200, passes=1) + records[1:]
    assert took < 6 * 1.0  # one silent address's 2 x 0.5 s, not six of them one after another
