"""Settings through the model: every key's round trip, partial records, export and import, errors."""
from __future__ import annotations

import datetime
import json
import os
import subprocess
from typing import Any, Callable, Iterator

import pytest

import darv
from conftest import PASSWORD, Sim

try:
    KEYS = {k["key"]: k for k in darv.keys()}
except darv.LibraryNotFound:  # the model is not built: the tests below skip, the count shows it
    KEYS = {}

needs_model = pytest.mark.skipif(not KEYS, reason="the settings model (libdarv_model.so) is not built")
READ_WRITE = sorted(k for k, d in KEYS.items() if d["read"] and d["write"])


@pytest.fixture(scope="module")
def fleet() -> Iterator[Sim]:
    s = Sim(count=3)
    yield s
    s.stop()


@pytest.fixture
def dev(fleet: Sim) -> Iterator[darv.Device]:
    with darv.Device(fleet.addresses[0], password=PASSWORD) as d:
        yield d


def _changed_field(field: dict[str, Any], value: Any) -> Any:
    """Another value of the field, within its bounds, from its description alone."""
    kind = field["type"]
    if kind in ("integer", "port-number", "duration"):
        lo, hi = field.get("min", 0), field.get("max", 1)
        return value + 1 if value + 1 <= hi else lo
    if kind == "bool":
        return not value
    if kind == "enum":
        return next(n["name"] for n in field["names"] if n["name"] != value and n["value"] != value)
    if kind == "flags":
        writable = [b["name"] for b in field["bits"] if b.get("writable", True)]
        return [n for n in writable if n not in value] + [n for n in value if n not in writable]
    if kind == "text":
        return "py-" + "x" * min(4, field.get("max_bytes", field["width"] - 1) - 3)
    if kind == "bytes":
        return "a5" * field["width"]
    if kind == "address":
        return "198.51.100.77" if value != "198.51.100.77" else "198.51.100.78"
    if kind == "netmask":
        return "255.255.0.0" if value != "255.255.0.0" else "255.255.255.0"
    if kind == "datetime":
        return "2025-03-04 05:06:07"
    pytest.skip(f"no changed value for a field of type {kind}")


def _changed(desc: dict[str, Any], value: Any) -> Any:
    # Secret fields are never read, and changed only by their own operation.
    fields = [f for f in desc["fields"] if not f.get("read_only") and not f.get("secret")]
    if desc["scalar"]:
        return _changed_field(fields[0], value)
    return {f["name"]: _changed_field(f, value[f["name"]]) for f in fields}


# A read value that the model then refuses to write back: the device reports value1 of serial.ioctl
# in 32 bits (9600), the model bounds it to one byte, so even a partial write of that key fails.
# Strict: once the model takes it, this fails and the mark goes.
_KNOWN = {"serial.ioctl": pytest.mark.xfail(strict=True, reason="model: serial.ioctl value1 read as 32 bits, "
                                                                "bounded to 255 on write")}


@needs_model
@pytest.mark.parametrize("key", [pytest.param(k, marks=_KNOWN[k]) if k in _KNOWN else k for k in READ_WRITE])
def test_every_key_round_trips(dev: darv.Device, key: str) -> None:
    desc = KEYS[key]
    port = 2 if desc["per_port"] else None
    before = dev.get(key, port=port)
    if key == "ip":
        pytest.skip("the device's own address: the same value only")  # written back below
    new = _changed(desc, before)
    written = dev.set(key, new, port=port)
    after = dev.get(key, port=port)
    assert written == after
    if isinstance(new, dict):
        assert {k: after[k] for k in new} == new or key in ("time-zone",)
    elif desc["fields"][0]["type"] != "datetime":
        assert after == new
    # And back: the old value written whole is read back unchanged.
    assert dev.set(key, before, port=port) == before
    assert dev.get(key, port=port) == before


@needs_model
def test_the_device_address_round_trips(dev: darv.Device) -> None:
    ip = dev.get("ip")
    assert dev.set("ip", ip) == ip and dev.get("ip") == ip


@needs_model
def test_a_partial_record_keeps_the_other_fields(dev: darv.Device) -> None:
    before = dev.get("port.tcp-server")
    assert before[2]["port"] == 3
    written = dev.set("port.tcp-server", {"value1": 4321}, port=3)
    assert written == {**before[2]["value"], "value1": 4321}
    after = dev.get("port.tcp-server")
    assert after[2] == {"port": 3, "value": written}
    assert after[:2] + after[3:] == before[:2] + before[3:]
    dev.set("port.tcp-server", before[2]["value"], port=3)


@needs_model
def test_all_ports_writes_every_port(dev: darv.Device) -> None:
    before = dev.get("serial.fifo")
    assert [p["port"] for p in before] == [1, 2, 3, 4]
    zeros = [{"port": p, "value": 0} for p in (1, 2, 3, 4)]
    assert dev.set("serial.fifo", 0, port=darv.ALL_PORTS) == zeros
    assert dev.get("serial.fifo") == zeros
    for p in before:
        dev.set("serial.fifo", p["value"], port=p["port"])
    assert dev.get("serial.fifo") == before


@needs_model
def test_text_form(dev: darv.Device) -> None:
    before = dev.get("port.tcp-server", port=1)
    assert dev.set_text("port.tcp-server", "value1=4010", port=1) == {**before, "value1": 4010}
    assert darv.model.format("port.tcp-server", dev.get("port.tcp-server", port=1)).startswith("value1=4010")
    dev.set("port.tcp-server", before, port=1)


@needs_model
def test_export_import_and_dry_run(fleet: Sim) -> None:
    with darv.Device(fleet.addresses[0], password=PASSWORD) as a:
        document = a.export()
        assert document["device"]["mac"] == a.record.mac
        own = json.loads(json.dumps(document))
        own["settings"]["ip"] = "192.0.2.99"
        # The document of this very device plans its own address; another device's does not.
        assert any(c["key"] == "ip" and c["to"] == "192.0.2.99" for c in a.import_settings(own, dry_run=True)["changes"])
    assert document["format"] == "darv-settings"
    assert "name" in document["settings"] and len(document["ports"]) == 4
    json.dumps(document)  # plain JSON all through
    document["settings"]["name"] = "imported"
    document["ports"][1]["serial.fifo"] = 7
    with darv.Device(fleet.addresses[1], password=PASSWORD) as b:
        old_name = b.get("name")
        plan = b.import_settings(document, dry_run=True)
        assert {"key": "name", "from": old_name, "to": "imported"} in plan["changes"]
        assert any(c["key"] == "serial.fifo" and c["port"] == 2 and c["to"] == 7 for c in plan["changes"])
        assert [s["key"] for s in plan["skipped"]] == ["ip"]  # another device's address is not taken
        assert b.get("name") == old_name  # a dry run writes nothing
        b.import_settings(json.dumps(document))
        assert b.get("name") == "imported" and b.get("serial.fifo", port=2) == 7
        assert b.import_settings(document, dry_run=True)["changes"] == []
        document["settings"]["ip"] = "192.0.2.98"
        assert [c for c in b.import_settings(document, dry_run=True)["changes"] if c["key"] == "ip"] == []
        assert any(c["key"] == "ip" for c in b.import_settings(document, dry_run=True, with_address=True)["changes"])


@needs_model
def test_info_reads_every_readable_key(dev: darv.Device) -> None:
    info = dev.info()
    assert info["device"]["mac"] == dev.record.mac
    readable = {k for k, d in KEYS.items() if d["read"]}
    got = set(info["settings"]) | {k for p in info["ports"] for k in p if k != "port"}
    assert got | {u["key"] for u in info["unavailable"]} == readable
    assert [p["port"] for p in info["ports"]] == [1, 2, 3, 4]


@needs_model
@pytest.mark.parametrize("call, cls, name", [
    (lambda d: d.get("no-such-key"), darv.BadArgument, "DARV_MODEL_EKEY"),
    (lambda d: d.set("serial.fifo", 256, port=1), darv.BadArgument, "DARV_MODEL_EVALUE"),
    (lambda d: d.set("port.tcp-server", {"nope": 1}, port=1), darv.BadArgument, "DARV_MODEL_EFIELD"),
    (lambda d: d.set("fs.info", "00"), darv.BadArgument, "DARV_MODEL_EACCESS"),
    (lambda d: d.get("serial.fifo", port=17), darv.BadArgument, "DARV_MODEL_EPORT"),
    (lambda d: d.import_settings({"format": "something else"}), darv.BadArgument, "DARV_MODEL_EDOCUMENT"),
], ids=["key", "value", "field", "access", "port", "document"])
def test_model_errors(dev: darv.Device, call: Callable[[darv.Device], Any], cls: type, name: str) -> None:
    with pytest.raises(cls) as e:
        call(dev)
    assert e.value.name == name and e.value.message


@needs_model
def test_a_write_without_login(fleet: Sim) -> None:
    with darv.Device(fleet.addresses[2]) as d:
        assert d.get("name")
        with pytest.raises(darv.NotLoggedIn):
            d.set("name", "x")


@needs_model
def test_export_is_darvctl_export(fleet: Sim) -> None:
    """The same document as darvctl's, when darvctl is beside darv-sim."""
    darvctl = os.path.join(os.path.dirname(os.environ.get("DARV_SIM", "")), "darvctl")
    if not os.path.exists(darvctl):
        pytest.skip("no darvctl beside darv-sim")
    run = subprocess.run([darvctl, "export", fleet.addresses[2]], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    with darv.Device(fleet.addresses[2]) as d:
        mine = d.export()
    theirs = json.loads(run.stdout)
    assert mine["settings"] == theirs["settings"] and mine["ports"] == theirs["ports"]


@needs_model
def test_get_is_darvctl_get(fleet: Sim) -> None:
    """Every key readable without a login has darvctl get's value, port keys in their one form."""
    darvctl = os.path.join(os.path.dirname(os.environ.get("DARV_SIM", "")), "darvctl")
    if not os.path.exists(darvctl):
        pytest.skip("no darvctl beside darv-sim")
    address = fleet.addresses[2]
    readable = sorted(k for k, d in KEYS.items() if d["read"] and not d["login_to_read"])
    run = subprocess.run([darvctl, "get", "--json", address, *readable], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    theirs = json.loads(run.stdout)[0]["data"]
    with darv.Device(address) as d:
        for key in readable:
            if key == "time":  # the device's clock runs on between the two reads
                apart = datetime.datetime.fromisoformat(d.get(key)) - datetime.datetime.fromisoformat(theirs[key])
                assert datetime.timedelta(0) <= apart <= datetime.timedelta(seconds=30), (key, theirs[key])
                continue
            assert d.get(key) == theirs[key], key


@needs_model
def test_a_write_only_key(fleet: Sim) -> None:
    with darv.Device(fleet.addresses[2], password=PASSWORD) as d:
        d.set_password("changed")
        d.logout()
        with pytest.raises(darv.LoginRefused):
            d.login(PASSWORD)
        d.login("changed")
        d.set_password(PASSWORD)
        with pytest.raises(darv.BadArgument) as e:
            d.get("password")
        assert e.value.name == "DARV_MODEL_EACCESS"


@needs_model
@pytest.mark.parametrize("seed", ["1", "7"])
def test_a_hostile_device(make_sim: Callable[..., Sim], seed: str) -> None:
    """Bytes a device sends are data: every read ends in a value or a DarvError, its JSON form is valid, its
    text form has no control character but the line ends of a table, and the export survives JSON unchanged."""
    s = make_sim("--hostile", "--seed", seed)
    records = darv.search(to=[s.addresses[0]])
    assert len(records) == 1
    assert isinstance(records[0].host, str)
    with darv.Device(records[0], password=PASSWORD) as d:
        for key, desc in KEYS.items():
            if not desc["read"]:
                continue
            try:
                value = d.get(key, port=1 if desc.get("per_port") else None)
            except darv.DarvError:
                continue
            json.loads(json.dumps(value))
            text = darv.model.format(key, value)
            # Tables put an entry a line.
            assert not any(c != "\n" and (ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0) for c in text), (key, text)
        info = d.info()
        json.loads(json.dumps(info))
        exported = d.export()
        text = json.dumps(exported, ensure_ascii=False)
        assert json.loads(text) == exported
        log = d.recv_log()
        assert isinstance(log, bytes)
