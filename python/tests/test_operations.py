"""Writes through the model's operations: the port rule, checks the same for a dry run, reports, secrets,
upgrade preflight, the one address parser and the records' JSON form."""
from __future__ import annotations

import json
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

import darv
from conftest import PASSWORD, Sim

try:
    darv.keys()
    HAVE_MODEL = True
except darv.LibraryNotFound:
    HAVE_MODEL = False

pytestmark = pytest.mark.skipif(not HAVE_MODEL, reason="the settings model (libdarv_model.so) is not built")


@pytest.fixture(scope="module")
def fleet() -> Iterator[Sim]:
    s = Sim(count=2)
    yield s
    s.stop()


@pytest.fixture
def dev(fleet: Sim) -> Iterator[darv.Device]:
    with darv.Device(fleet.addresses[0], password=PASSWORD) as d:
        yield d


def _nobody() -> darv.Device:
    """A Device of an address where no device answers: any call that reaches the library fails."""
    record = darv.DeviceRecord(mac="02:00:00:00:00:01", address="127.0.0.250", target="127.0.0.250",
                               host="127.0.0.1", product=0x00011234, model=0x0102, direct=True)
    return darv.Device(record, timeout_ms=50, retries=1)


# -- the port rule

@pytest.mark.parametrize("call", [
    lambda d: d.set("port.tcp-server", {"value1": 5000}),
    lambda d: d.set_text("port.tcp-server", "value1=5000"),
    lambda d: d.set("serial.fifo", 0, port=0),
    lambda d: d.write({"port.tcp-server": {"value1": 5000}}),
    lambda d: d.write({"port.tcp-server": {"value1": 5000}}, dry_run=True),
    lambda d: d.set("name", "x", port=1),
], ids=["set", "set_text", "port 0", "write", "dry run", "device key with a port"])
def test_a_port_key_needs_its_port(dev: darv.Device, call: Callable[[darv.Device], Any]) -> None:
    before = dev.get("port.tcp-server"), dev.get("name")
    with pytest.raises(darv.BadArgument) as e:
        call(dev)
    assert e.value.name == "DARV_MODEL_EPORT"
    assert (dev.get("port.tcp-server"), dev.get("name")) == before  # nothing written


def test_every_port_is_said_explicitly(dev: darv.Device) -> None:
    before = dev.get("port.tcp-server")
    written = dev.set("port.tcp-server", {"value1": 5000}, port=darv.ALL_PORTS)
    assert written == dev.get("port.tcp-server")
    assert [(p["port"], p["value"]["value1"]) for p in written] == [(1, 5000), (2, 5000), (3, 5000), (4, 5000)]
    for p in before:
        dev.set("port.tcp-server", p["value"], port=p["port"])
    assert dev.get("port.tcp-server") == before


# -- checks, plans and reports

@pytest.mark.parametrize("values, port, name", [
    ({"serial.fifo": 999}, 1, "DARV_MODEL_EVALUE"),
    ({"ip": "127.0.0.1"}, None, "DARV_MODEL_EVALUE"),
    ({"ip": "224.0.0.5"}, None, "DARV_MODEL_EVALUE"),
    ({"ip": "0.0.0.0"}, None, "DARV_MODEL_EVALUE"),
    ({"ip": "192.0.2.0", "netmask": "255.255.255.0"}, None, "DARV_MODEL_EVALUE"),
    ({"ip": "192.0.2.255", "netmask": "255.255.255.0"}, None, "DARV_MODEL_EVALUE"),
    ({"ip": "127.0.1.010"}, None, "DARV_MODEL_EVALUE"),
    ({"password": "newpass"}, None, "DARV_MODEL_ESECRET"),
    ({"mail.account": {"user": "u", "password": "p"}}, None, "DARV_MODEL_ESECRET"),
    ({"no-such-key": 1}, None, "DARV_MODEL_EKEY"),
], ids=["fifo", "loopback", "multicast", "zero", "network", "broadcast", "octal", "password", "mail", "key"])
def test_a_dry_run_refuses_what_the_real_run_refuses(dev: darv.Device, values: dict[str, Any], port: int | None,
                                                     name: str) -> None:
    before = dev.export()
    errors = []
    for dry_run in (True, False):
        with pytest.raises(darv.BadArgument) as e:
            dev.write(values, port=port, dry_run=dry_run)
        errors.append((e.value.name, e.value.message))
    assert errors[0] == errors[1] and errors[0][0] == name
    assert all(str(v) not in errors[0][1] for v in ("newpass", "'p'"))
    assert dev.export() == before


def test_a_host_address_is_judged_by_its_netmask(dev: darv.Device) -> None:
    # 10.0.1.255 is a host of 10.0.0.0/16; the plan says so, and writes nothing.
    plan = dev.write({"ip": "10.0.1.255", "netmask": "255.255.0.0"}, dry_run=True)
    assert {c["key"]: c["to"] for c in plan["changes"]} == {"ip": "10.0.1.255", "netmask": "255.255.0.0"}


def test_a_dry_run_reads_and_shows_from_and_to_and_the_unchanged(dev: darv.Device) -> None:
    name = dev.get("name")
    fifo = dev.get("serial.fifo", port=1)
    plan = dev.write({"name": name, "serial.fifo": (fifo + 1) % 256}, port=1, dry_run=True)
    assert plan["changes"] == [{"key": "serial.fifo", "port": 1, "from": fifo, "to": (fifo + 1) % 256}]
    assert plan["unchanged"] == [{"key": "name"}]
    assert dev.get("serial.fifo", port=1) == fifo
    report = dev.write({"name": name, "serial.fifo": (fifo + 1) % 256}, port=1)
    assert (report["written"], report["unchanged"], report["complete"]) == (
        [{"key": "serial.fifo", "port": 1}], [{"key": "name"}], True)
    assert dev.get("serial.fifo", port=1) == (fifo + 1) % 256
    dev.set("serial.fifo", fifo, port=1)


def test_a_refusal_midway_says_what_was_written(make_sim: Callable[..., Sim]) -> None:
    s = make_sim("--refuse", "50")  # the device refuses every serial.fifo write
    with darv.Device(s.addresses[0], password=PASSWORD) as d:
        document = d.export()
        document["settings"]["name"] = "imported"
        document["ports"][1]["serial.fifo"] = 9
        for attempt in (lambda: d.import_settings(document),
                        lambda: d.write([{"key": "name", "value": "again"},
                                         {"key": "serial.fifo", "port": 2, "value": 9}])):
            with pytest.raises(darv.Refused) as e:
                attempt()
            report = e.value.report
            assert report is not None and {"key": "name"} in report["written"]
            assert report["not_written"][0] == {"key": "serial.fifo", "port": 2}
            assert report["error"]["key"] == "serial.fifo" and not report["complete"]
            assert "written: name" in e.value.message
        assert d.get("name") == "again"


def test_a_restore_reports_what_it_cannot_write_and_writes_the_rest(fleet: Sim) -> None:
    # The simulated devices report serial.ioctl's value1 as 9600, which no write carries.
    with darv.Device(fleet.addresses[0], password=PASSWORD) as a:
        document = a.export()
    document["settings"]["name"] = "restored"
    ioctl = document["ports"][0]["serial.ioctl"]
    ioctl["value2"] = (ioctl["value2"] + 1) % 4  # a change to write, with value1 as the device holds it
    with darv.Device(fleet.addresses[1], password=PASSWORD) as b:
        report = b.import_settings(document)
        assert {"key": "name"} in report["written"] and b.get("name") == "restored"
        assert {e["key"] for e in report["not_writable"]} == {"serial.ioctl"}
        assert all(e["reason"] for e in report["not_writable"]) and report["complete"] is False


# -- secrets

def test_secrets_are_never_read_shown_or_taken_by_a_plain_write(dev: darv.Device) -> None:
    dev.set_secret("mail.account", "mailpw1")
    assert "password" not in dev.get("mail.account")
    exported = dev.export()
    assert "mail.account" in {e["key"] for e in exported["left_out"]}
    assert "mailpw1" not in json.dumps(exported) + json.dumps(dev.info()) + repr(dev)
    with pytest.raises(darv.BadArgument) as e:
        dev.set("password", "newpass")
    assert e.value.name == "DARV_MODEL_ESECRET" and "newpass" not in str(e.value)


@pytest.mark.parametrize("key", ["password", "mail.account", "private-key"])
def test_an_empty_secret_is_refused_unless_asked_for(fleet: Sim, key: str) -> None:
    with darv.Device(fleet.addresses[1], password=PASSWORD) as d:
        with pytest.raises(darv.BadArgument) as e:
            d.set_secret(key, "")
        assert e.value.name == "DARV_MODEL_ESECRET"
        d.logout()
        d.login(PASSWORD)  # the password is unchanged
        if key == "password":
            d.set_password("", allow_empty=True)
            d.logout()
            d.login("")
            d.set_password(PASSWORD)
        else:
            d.set_secret(key, "", allow_empty=True)


def test_an_aio_device_keeps_its_password_out_of_sight(fleet: Sim) -> None:
    dev = darv.aio.Device(fleet.addresses[0], password="hunter2")
    assert "hunter2" not in repr(dev) + str(dev)


# -- upgrade preflight

def _image(tmp_path: Path) -> Path:
    path = tmp_path / "bad.img"
    path.write_bytes(b"*FRM" + b"\x00" * 60)  # a header and nothing of its two sections
    return path


@pytest.mark.parametrize("make, kind", [
    (lambda p: (p / "empty.bin", (p / "empty.bin").write_bytes(b""))[0], "firmware"),
    (lambda p: (p / "empty.bin", (p / "empty.bin").write_bytes(b""))[0], "file"),
    (_image, "image"),
    (lambda p: p, "firmware"),  # a folder
    (lambda p: Path("/dev/zero"), "file"),  # no regular file
    (lambda p: p / "missing.bin", "application"),
], ids=["empty firmware", "empty file", "malformed image", "folder", "device file", "missing"])
def test_an_upgrade_file_is_checked_before_the_device_is_touched(tmp_path: Path, make: Callable[[Path], Path],
                                                                 kind: str) -> None:
    path = make(tmp_path)
    with _nobody() as dev:
        with pytest.raises(darv.FileError) as e:
            dev.upgrade(path, kind=kind)  # refused before the library is asked: else NotLoggedIn
        assert e.value.name == "DARV_MODEL_EFILE" and e.value.message
        good = tmp_path / "good.bin"
        good.write_bytes(b"\x01" * 64)
        with pytest.raises(darv.NotLoggedIn):
            dev.upgrade(good, kind="file")


# -- one address parser

@pytest.mark.parametrize("text", ["127.0.1.010", "127.0.0.01", "127.1", "0x7f.0.0.1", "2130706433", "127.0.0.256",
                                  "127.0.0.2.", ""])
def test_only_dotted_decimal_addresses_are_taken(text: str) -> None:
    before = _next_handle()
    for call in (lambda: darv.Device(text), lambda: darv.search(to=[text]),
                 lambda: darv.IPLocationListener(text, port=0)):
        with pytest.raises(darv.BadArgument) as e:
            call()
        assert e.value.name == "DARV_MODEL_EVALUE" and e.value.message
    assert _next_handle() == before  # no refused address left a handle behind


def _next_handle() -> int:
    """The handle the next attach gets (the lowest free one), attached and detached again."""
    import ctypes

    info = darv.DeviceRecord(mac="02:00:00:00:00:01", address="127.0.0.250", target="127.0.0.250",
                             host="127.0.0.1", product=0, model=0, direct=True).to_dsinfo()
    handle = ctypes.c_int(-1)
    assert darv.lib.dsc_Attach(ctypes.byref(info), ctypes.byref(handle)) == 1
    darv.lib.dsc_Detach(handle.value)
    return handle.value


# -- one JSON shape

def test_records_have_the_json_form_of_every_front_end(fleet: Sim) -> None:
    record = darv.search(to=fleet.addresses[:1], quiet_ms=200, passes=1)[0]
    assert record.as_dict() == {"mac": record.mac, "address": fleet.addresses[0],
                                "target_address": fleet.addresses[0], "host_address": "127.0.0.1",
                                "product": "0x00011234", "model": "0x0102", "direct": True}
    with darv.Device(record) as dev:
        device = dev.export()["device"]
    assert {k: record.as_dict()[k] for k in device} == device  # the export's own device section
    assert json.loads(json.dumps(record.as_dict())) == record.as_dict()
    assert eval(repr(record), {"DeviceRecord": darv.DeviceRecord}) == record  # hexadecimal, and Python
    assert "product=0x00011234, model=0x0102" in repr(record)
    report = darv.LocationReport(mac="02:00:00:00:00:01", address="192.0.2.1", netmask="255.255.255.0",
                                 product=0x00011234, model=0x0102, value=0, text="\ufffd", raw_text=b"\xff")
    assert report.as_dict()["text"] == {"hex": "ff"} and report.as_dict()["product"] == "0x00011234"
